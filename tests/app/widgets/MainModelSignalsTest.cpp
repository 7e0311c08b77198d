/*
 * Wraps a model with faked services in MainModelSignals and checks with QSignalSpy that each model
 * change arrives as exactly one Qt signal of its kind, and that an unchanged publish emits none. A
 * second test checks that keyWindowChain starts with the active window's object name.
 */
#include <QApplication>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/Main/MainModelSignals.hpp"
#include "app/core/Main/MainModel.hpp"

#include "tests/app/core/Main/MainModelFixture.hpp"

namespace app {
namespace {

TEST(MainModelSignals, EachChangeReachesTheWidgetsAsOneSignal)
{
    test::ModelFixture f;
    MainModelSignals watched(f.make());
    QSignalSpy rows(&watched, &MainModelSignals::rowsChanged);
    QSignalSpy selection(&watched, &MainModelSignals::selectionChanged);
    QSignalSpy status(&watched, &MainModelSignals::statusChanged);
    QSignalSpy alert(&watched, &MainModelSignals::alertChanged);
    QSignalSpy sheets(&watched, &MainModelSignals::sheetsChanged);
    auto& model = *watched.model();

    model.start();
    f.discovery->publish({test::peer('a', "Studio")});
    EXPECT_EQ(rows.count(), 1);
    EXPECT_EQ(selection.count(), 1);  // the first row, selected once
    // The same peer published again leaves rowsChanged at one: an unchanged list sends no signal.
    f.discovery->publish({test::peer('a', "Studio")});
    EXPECT_EQ(rows.count(), 1);

    model.lookAgain();
    EXPECT_EQ(status.count(), 2);  // looking, and its text
    // Each of the two identical connect calls counts its own alertChanged, so a repeat is not
    // merged away.
    model.connect("host:notaport");
    model.connect("host:notaport");
    EXPECT_EQ(alert.count(), 2);
    model.showAddress().set(true);
    model.prompts().askPassword({"Studio", false, false},
                                std::make_shared<PromptCenter::PasswordReply>());
    // Showing the address sheet and asking for a password count one each; answering the prompt
    // counts a third.
    EXPECT_EQ(sheets.count(), 2);
    model.prompts().answerPassword(std::nullopt);
    EXPECT_EQ(sheets.count(), 3);
    f.settle();
}

TEST(MainModelSignals, TheKeyWindowChainNamesTheActiveWindow)
{
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    main.show();
    main.activateWindow();
    // Sets Qt's active window directly, so the chain does not wait on the platform to activate the
    // window.
    QApplication::setActiveWindow(&main);
    const auto chain = keyWindowChain();
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), std::optional<std::string>("main"));
}

}  // namespace
}  // namespace app
