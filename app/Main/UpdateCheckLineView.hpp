#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/core/UpdateCheckLine.hpp"

class QLabel;

namespace app {

class TextLink;

// The About window's update-check line on screen: the status sentence, small
// and in the secondary colour, wrapping within the line's width, above the
// link. When the line is hidden for good (its window closes) the check
// stops. Main thread only.
class UpdateCheckLineView final : public QWidget
{
    Q_OBJECT

public:
    // `openPage` opens the product web page, whose address is the link's
    // help.
    UpdateCheckLineView(UpdateCheckLine::StartCheck start, std::function<void()> openPage,
                        const std::string& page, QWidget* parent = nullptr);

    const UpdateCheckLine& line() const { return m_line; }
    QLabel* statusLabel() const { return m_status; }
    TextLink* link() const { return m_link; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    QLabel* m_status;
    TextLink* m_link;
    UpdateCheckLine m_line;
};

}  // namespace app
