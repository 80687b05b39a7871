#include "comms/GoldenFrames.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

std::map<std::string, Bytes> runScript()
{
    const std::string command = std::string(TQ_PYTHON) + " " + TQ_SOURCE_DIR "/tests/comms/golden_frames.py";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        throw std::runtime_error("cannot run golden_frames.py");
    std::string output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, n);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(output)).object();
    if (object.isEmpty())
        throw std::runtime_error("golden_frames.py gave no frames");
    std::map<std::string, Bytes> frames;
    for (auto it = object.begin(); it != object.end(); ++it)
        frames[it.key().toStdString()] = fromHex(it.value().toString().toStdString());
    return frames;
}

}  // namespace

const std::map<std::string, Bytes>& goldenFrames()
{
    static const std::map<std::string, Bytes> frames = runScript();
    return frames;
}

const Bytes& goldenFrame(const std::string& name)
{
    return goldenFrames().at(name);
}

std::string toHex(const std::uint8_t* data, std::size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0xF]);
    }
    return text;
}

Bytes fromHex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
