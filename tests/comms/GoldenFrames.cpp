#include "comms/GoldenFrames.h"

#include "support/ChildProcess.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace {

std::map<std::string, Bytes> runScript()
{
    const tqtest::ProcessResult result =
        tqtest::runProcess({TQ_PYTHON, TQ_SOURCE_DIR "/tests/comms/golden_frames.py"});
    if (!result.started)
        throw std::runtime_error("cannot run golden_frames.py");
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray::fromStdString(result.out)).object();
    // Output that is not a JSON object ends up here too, as the parsed document is then empty.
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
    static const std::map<std::string, Bytes> kFrames = runScript();
    return kFrames;
}

const Bytes& goldenFrame(const std::string& name)
{
    // An unknown name throws std::out_of_range.
    return goldenFrames().at(name);
}

Bytes fromHex(const std::string& hex)
{
    const std::string bytes = tqtest::fromHex(hex);
    return Bytes(bytes.begin(), bytes.end());
}
