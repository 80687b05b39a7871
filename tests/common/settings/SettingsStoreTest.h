#pragma once

// The fixture of the settings store's tests: a settings store and home of the test's own
// (USERPROFILE unset, so that the home comes from HOME), the suite's key open in it, and
// values written and read as another program would, straight through the registry.

#include "common/settings/Settings.h"
#include "platform/registry/Registry.h"
#include "support/SettingsSandbox.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override;

    void putRaw(const std::u16string& name, Registry::ValueType type,
                const std::vector<unsigned char>& data);
    // A text value (REG_SZ).
    void put(const std::u16string& name, const std::u16string& text);
    // The text, or no value at all.
    void putOptional(const std::u16string& name, const std::optional<std::u16string>& text);
    // The value's bytes; nothing when it is missing.
    std::optional<std::vector<unsigned char>> raw(const std::u16string& name,
                                                  Registry::ValueType* type = nullptr);
    // The stored text; nothing when the value is missing or no text.
    std::optional<std::u16string> stored(const std::u16string& name);

    tqtest::SettingsSandbox sandbox{tqtest::SettingsSandbox::Options{true}};
    Registry::Key key;
    Settings settings;
};
