#include "platform/registry/StoreNames.h"

#include <QChar>

namespace Registry::StoreNames {

namespace {

constexpr std::size_t kMaxFileName = 255;

bool isPlainUnit(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9') || unit == u'_' ||
           unit == u'-';
}

void appendEscaped(std::string& out, char16_t unit)
{
    if (isPlainUnit(unit)) {
        out.push_back(static_cast<char>(unit));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kHex[(unit >> shift) & 0xF]);
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool isDotName(std::u16string_view name)
{
    return name == u"." || name == u"..";
}

}  // namespace

std::string escaped(std::u16string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t point = name[i];
        if (isHighSurrogate(point) && i + 1 < name.size() && isLowSurrogate(name[i + 1])) {
            point = 0x10000 + ((point - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        const bool lone = point >= 0xD800 && point <= 0xDFFF;
        const char32_t folded = lone ? point : QChar::toCaseFolded(point);
        if (folded >= 0x10000) {
            const char32_t v = folded - 0x10000;
            appendEscaped(out, static_cast<char16_t>(0xD800 + (v >> 10)));
            appendEscaped(out, static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            appendEscaped(out, static_cast<char16_t>(folded));
        }
    }
    return out;
}

Status valueFile(std::u16string_view name, std::string& file)
{
    if (name.find(u'\0') != std::u16string_view::npos || isDotName(name))
        return ERROR_INVALID_PARAMETER;
    file = name.empty() ? std::string("@") : escaped(name);
    file += kValueSuffix;
    if (file.size() > kMaxFileName)
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

Status keyFolders(std::u16string_view subKey, std::vector<std::string>& folders)
{
    folders.clear();
    if (subKey.empty())
        return ERROR_SUCCESS;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = subKey.find(u'\\', start);
        const std::u16string_view part = subKey.substr(
            start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
        if (part.empty() || isDotName(part) || part.find(u'/') != std::u16string_view::npos ||
            part.find(u'\0') != std::u16string_view::npos)
            return ERROR_INVALID_PARAMETER;
        std::string folder = escaped(part);
        if (folder.size() > kMaxFileName)
            return ERROR_INVALID_PARAMETER;
        folders.push_back(std::move(folder));
        if (end == std::u16string_view::npos)
            return ERROR_SUCCESS;
        start = end + 1;
    }
}

}  // namespace Registry::StoreNames
