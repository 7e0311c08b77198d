#pragma once

#include "app/Theme/FluentButton.hpp"

namespace app {

// The yellow support button of the About window: the standard button's
// shape and size without a border, its label semibold and black, yellow in
// both appearances, deeper under the pointer and deeper still while
// pressed. It has no disabled look. Main thread only.
class CoffeeButton final : public FluentButton
{
    Q_OBJECT

public:
    explicit CoffeeButton(const QString& text, QWidget* parent = nullptr);

    ButtonColors colors() const override;
};

}  // namespace app
