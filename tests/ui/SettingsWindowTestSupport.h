#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "platform/Url.h"
#include "profiles/ProfilesTestSupport.h"

namespace velmora::testing {

// A text as a widget that reads mnemonics (a menu item, a tab, a button) shows it: "&&" is one
// "&", a lone "&" marks the next letter and is not shown.
inline QString withMnemonicsResolved(const QString& text) {
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && ++i == text.size()) break;
        shown += text[i];
    }
    return shown;
}

// The profile tests' fixture for the settings window's views: the main loop and Qt's events run
// together, drags are sent as Qt sends them, and fades are run to their end at once.
class SettingsWindowTest : public ProfilesTest {
protected:
    // Runs what the views left on the main loop and what Qt has queued, until neither has more.
    void settle() {
        for (int round = 0; round < 4; ++round) {
            runUntilIdle();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    static void finishAnimations(const QObject& root) {
        for (auto* animation : root.findChildren<QPropertyAnimation*>()) {
            if (animation->state() == QAbstractAnimation::Running) {
                animation->setCurrentTime(animation->totalDuration());
            }
        }
    }

    // What a file manager puts on the clipboard of a drag of these files.
    static std::unique_ptr<QMimeData> draggedFiles(const std::vector<platform::Url>& files) {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& file : files) urls.push_back(QUrl::fromLocalFile(file.path().c_str()));
        data->setUrls(urls);
        return data;
    }

    // A drag entering the widget; true when the widget takes it.
    static bool dragEnter(QWidget& target, const QMimeData& data) {
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }
    static void dragLeave(QWidget& target) {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(&target, &event);
    }
    // Enters and drops; true when the drop was taken.
    static bool drop(QWidget& target, const QMimeData& data) {
        if (!dragEnter(target, data)) return false;
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &event);
        return event.isAccepted();
    }

    // The push button with that text among the widget's children; fails the test without one.
    static QPushButton* button(const QWidget& root, const QString& text) {
        for (auto* candidate : root.findChildren<QPushButton*>()) {
            if (candidate->text() == text) return candidate;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
};

}  // namespace velmora::testing
