#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/core/ChangeLog.hpp"
#include "app/core/UpdateCheckLine.hpp"

class QScrollArea;

namespace app {

class CoffeeButton;
class FluentButton;
class TextLink;
class UpdateCheckLineView;

// The About window: the logo, the product's name and version, a sentence on
// what it does, a link to the product web page, the update-check line, the
// change log under "What's new" in a card that scrolls, and a row with the
// support button and "Close". 500 px wide whatever its texts; the user cannot
// resize it. On a screen with less room than it needs, the change log is
// shorter. Escape closes it and Return presses "Close", which has the
// keyboard's focus, marked, each time the window opens, as a dialog's
// default button has (not each time it shows again from its minimised
// state).
//
// Its object name is the window's identifier, "about", and its title "About
// Tollivane"; it opens in the middle of the screen. Closing it only hides it
// (and stops a running update check). Main thread only.
class AboutWindow final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 460;
    static constexpr int kChangeLogHeight = 280;
    // The change log's least height, on a screen too small for the whole
    // window.
    static constexpr int kLeastChangeLogHeight = 80;

    struct Services
    {
        // Starts an update check (UpdateCheckLine::checkOnWorker in the
        // program).
        UpdateCheckLine::StartCheck startCheck;
        // Opens a web address in the default browser.
        std::function<void(const std::string& address)> openUrl;
        // The product web page: the link, and the page the check reads.
        std::string productPage;
        std::vector<ChangeLog::Line> changeLog;
    };

    explicit AboutWindow(Services services, QWidget* parent = nullptr);

    TextLink* productLink() const { return m_productLink; }
    UpdateCheckLineView* updateLine() const { return m_updateLine; }
    QScrollArea* changeLog() const { return m_changeLog; }
    // The card the change log scrolls in.
    QWidget* changeLogCard() const { return m_changeLogCard; }
    CoffeeButton* supportButton() const { return m_support; }
    FluentButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* changeLogCard(const std::vector<ChangeLog::Line>& lines);

    Services m_services;
    TextLink* m_productLink = nullptr;
    UpdateCheckLineView* m_updateLine = nullptr;
    QScrollArea* m_changeLog = nullptr;
    QWidget* m_changeLogCard = nullptr;
    CoffeeButton* m_support = nullptr;
    FluentButton* m_close = nullptr;
};

}  // namespace app
