#pragma once

#include <gtest/gtest.h>

#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace app::test {

// Makes every save of `store` that fails (the store tells no caller) fail the
// test running at that moment, on whichever thread saved. For the app tests'
// stores, whose saves are all meant to work.
inline void failOnSaveErrors(kit::SettingsStore& store)
{
    store.setErrorSink([](const kit::TollivaneError& error) {
        ADD_FAILURE() << "settings not saved: " << error.what();
    });
}

}  // namespace app::test
