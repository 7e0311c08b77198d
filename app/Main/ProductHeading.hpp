#pragma once

#include <QWidget>

namespace app {

// The product's logo (64 × 64) beside its name, in the title font, and its
// version, small and in the secondary text colour. Main thread only.
class ProductHeading final : public QWidget
{
    Q_OBJECT

public:
    explicit ProductHeading(QWidget* parent = nullptr);
};

}  // namespace app
