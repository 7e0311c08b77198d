/*
 * Checks that QtAppPlatform::activeWindowChain lists the active window's object name first and
 * then the window it is a dialog of, gives nullopt for an unnamed window, and is empty once no
 * window is active.
 */
#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/QtAppPlatform.hpp"

namespace app {
namespace {

TEST(QtAppPlatform, TheActiveWindowChainNamesTheActiveWindowAndWhatItIsADialogOf)
{
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    main.show();
    QApplication::setActiveWindow(&main);
    EXPECT_EQ(QtAppPlatform::activeWindowChain(),
              (std::vector<std::optional<std::string>>{"main"}));

    // A dialog of the main window, itself unnamed.
    QDialog dialog(&main);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_EQ(QtAppPlatform::activeWindowChain(),
              (std::vector<std::optional<std::string>>{std::nullopt, "main"}));

    dialog.hide();
    main.hide();
    // With both windows hidden and no active window set, nothing is active, so the chain must come
    // back empty.
    QApplication::setActiveWindow(nullptr);
    EXPECT_TRUE(QtAppPlatform::activeWindowChain().empty());
}

}  // namespace
}  // namespace app
