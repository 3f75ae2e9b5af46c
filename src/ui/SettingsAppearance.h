#pragma once

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

namespace velmora::ui {

// The few text styles and colours of the settings window, derived from the platform's font and
// palette so that they follow the desktop's theme. Main thread (a QGuiApplication must exist).

// The font at factor times its size, in points or pixels, whichever it is given in.
inline QFont scaledFont(QFont font, qreal factor) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    }
    return font;
}

// Text styles, relative to the body font.
inline QFont titleFont(const QFont& body) {
    return scaledFont(body, 1.6);
}
inline QFont footnoteFont(const QFont& body) {
    return scaledFont(body, 0.9);
}
inline QFont captionFont(const QFont& body) {
    return scaledFont(body, 0.85);
}

// The fixed-width variant of a font, at its size.
inline QFont monospacedFont(const QFont& like) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (like.pointSizeF() > 0) {
        font.setPointSizeF(like.pointSizeF());
    } else if (like.pixelSize() > 0) {
        font.setPixelSize(like.pixelSize());
    }
    return font;
}

// The primary text colour and the secondary one (the primary at half strength).
inline QColor primaryTextColor(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}
inline QColor secondaryTextColor(const QPalette& palette) {
    QColor color = primaryTextColor(palette);
    color.setAlphaF(color.alphaF() * 0.5f);
    return color;
}
// A colour at a fraction of its own opacity.
inline QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

}  // namespace velmora::ui
