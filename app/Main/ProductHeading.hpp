#pragma once

#include <QWidget>

class QVBoxLayout;

namespace app {

// The product's logo (64 × 64) beside its name, in the title font, and its
// version, small and in the secondary text colour; more lines may follow
// under the version. Main thread only.
class ProductHeading final : public QWidget
{
    Q_OBJECT

public:
    explicit ProductHeading(QWidget* parent = nullptr);

    // Adds a line under the last one, 4 px below it plus `spaceAbove`.
    void addLine(QWidget* line, int spaceAbove = 0);

private:
    QVBoxLayout* m_texts;
};

}  // namespace app
