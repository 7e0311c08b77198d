#pragma once

#include <QColor>
#include <cmath>

#include <gtest/gtest.h>

#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/RGB.hpp"

namespace app::test {

// Whether a pixel is the colour, each channel within one step.
inline ::testing::AssertionResult near(QColor pixel, const RGB& expected)
{
    const QColor want = Appearance::color(expected);
    if (std::abs(pixel.red() - want.red()) <= 1 && std::abs(pixel.green() - want.green()) <= 1 &&
        std::abs(pixel.blue() - want.blue()) <= 1) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << pixel.name().toStdString() << " is not " << want.name().toStdString();
}

}  // namespace app::test
