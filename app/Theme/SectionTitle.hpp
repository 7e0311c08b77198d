#pragma once

#include <QLabel>

namespace app {

// The heading above a group of controls: the theme's section font (15 px
// semibold) in the text colour, 4 px of space above it. Plain text only.
// Main thread only.
class SectionTitle final : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kSpaceAbove = 4;

    explicit SectionTitle(const QString& text, QWidget* parent = nullptr);

    // Gives another kind of label a section title's look (the main window's
    // heading, which cuts its text in a narrow tile).
    static void applyLook(QLabel& label);
};

}  // namespace app
