#include "SettingsStoreTest.h"

#include "platform/RegistryPayload.h"

namespace {

constexpr char16_t kZovodev[] = u"Software\\Brindle\\Zovodev";
constexpr std::size_t kLargestValue = 4096;

}  // namespace

void SettingsStoreTest::SetUp()
{
    ASSERT_EQ(
        Registry::createKey(Registry::Hive::CurrentUser, kZovodev, Registry::KEY_ALL_ACCESS, key),
        Registry::ERROR_SUCCESS);
}

void SettingsStoreTest::putRaw(const std::u16string& name, Registry::ValueType type,
                               const std::vector<unsigned char>& data)
{
    ASSERT_EQ(
        Registry::setValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
        Registry::ERROR_SUCCESS);
}

void SettingsStoreTest::put(const std::u16string& name, const std::u16string& text)
{
    putRaw(name, Registry::REG_SZ, tqtest::textData(text));
}

void SettingsStoreTest::putOptional(const std::u16string& name,
                                    const std::optional<std::u16string>& text)
{
    if (text)
        put(name, *text);
    else
        Registry::deleteValue(key, name);
}

std::optional<std::vector<unsigned char>> SettingsStoreTest::raw(const std::u16string& name,
                                                                 Registry::ValueType* type)
{
    std::vector<unsigned char> buffer(kLargestValue);
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    if (Registry::queryValue(key, name, type, buffer.data(), &size) != Registry::ERROR_SUCCESS)
        return std::nullopt;
    buffer.resize(size);
    return buffer;
}

std::optional<std::u16string> SettingsStoreTest::stored(const std::u16string& name)
{
    Registry::ValueType type = Registry::REG_NONE;
    const auto data = raw(name, &type);
    if (!data || type != Registry::REG_SZ)
        return std::nullopt;
    return tqtest::dataText(data->data(), data->size());
}
