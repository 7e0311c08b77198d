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

    // A sheet of the main window, itself unnamed.
    QDialog sheet(&main);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    EXPECT_EQ(QtAppPlatform::activeWindowChain(),
              (std::vector<std::optional<std::string>>{std::nullopt, "main"}));

    sheet.hide();
    main.hide();
    QApplication::setActiveWindow(nullptr);
    EXPECT_TRUE(QtAppPlatform::activeWindowChain().empty());
}

}  // namespace
}  // namespace app
