#include <gtest/gtest.h>

#include <QApplication>

// One QApplication for the whole run, on the off-screen platform: the views are drawn and their
// events delivered without a display server.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
