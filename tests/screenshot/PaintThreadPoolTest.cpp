// Qt's paint thread pool started before any paint, in children whose user may start only
// a few threads: the pool takes no more threads than can run beside the spare ones, a
// large paint that Qt shares among the pool's threads ends, and so does the process (the
// pool's end waits for every thread the pool believes it started).
#include "screenshot/app/PaintThreadPool.h"

#include "support/UserChild.h"

#include <QImage>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

struct Room {
    const char* name;
    uid_t uid;
    // The user's tasks: the child itself and the threads it may start.
    int tasks;
};

void PrintTo(const Room& room, std::ostream* os)
{
    *os << room.name;
}

const Room kRooms[] = {
    {"none", 64121, 1},
    {"spare_threads_only", 64122, 1 + PaintThreadPool::kSpareThreads},
    {"little", 64123, 3 + PaintThreadPool::kSpareThreads},
    {"plenty", 64124, 64},
};

// What a child tells by its exit code.
enum Outcome { kPainted = 0, kTooMany = 1, kNoneButPainting = 2, kLost = 3, kWrongPixels = 4 };

// A 4K fill and a 4K image drawn: Qt hands the rows of both to the pool.
bool paintsLargeAreas()
{
    QImage target(3840, 2160, QImage::Format_RGB32);
    QImage source(3840, 2160, QImage::Format_RGB888);
    source.fill(QColor(10, 200, 30));
    QPainter painter(&target);
    painter.fillRect(target.rect(), QBrush(source.copy(0, 0, 64, 64)));
    painter.drawImage(0, 0, source);
    painter.end();
    return target.pixel(3839, 2159) == qRgb(10, 200, 30);
}

int startAndPaint(int tasks)
{
    const PaintThreadPool::Started started = PaintThreadPool::startAll();
    if (started.lost != 0)
        return kLost;
    const int room = tasks - 1 - PaintThreadPool::kSpareThreads;
    if (started.running > std::max(0, room) || started.running > PaintThreadPool::kThreads)
        return kTooMany;
    if (started.running == 0)
        return room > 0 ? kNoneButPainting : kPainted;
    if (QThreadPool::globalInstance()->maxThreadCount() != started.running)
        return kTooMany;
    return paintsLargeAreas() ? kPainted : kWrongPixels;
}

class PaintThreadPoolRoom : public ::testing::TestWithParam<Room> {};

}  // namespace

TEST_P(PaintThreadPoolRoom, TakesWhatRunsAndPaintsAndEnds)
{
    if (!tqtest::UserChild::available())
        GTEST_SKIP() << "a child of another user, whose tasks can be limited, needs root";
    const Room room = GetParam();
    tqtest::UserChildOptions limited;
    limited.tasks = room.tasks;
    const std::optional<int> outcome = tqtest::UserChild::run(
        room.uid,
        [&] {
            // The process's end runs the pool's clean-up, which waits for its threads.
            std::exit(startAndPaint(room.tasks));
            return 0;
        },
        limited);
    EXPECT_EQ(outcome, std::optional<int>(kPainted))
        << "nothing: the child hung; 1: too many threads taken, 2: none though there was "
           "room, 3: a thread lost, 4: wrong pixels";
}

INSTANTIATE_TEST_SUITE_P(Rooms, PaintThreadPoolRoom, ::testing::ValuesIn(kRooms),
                         [](const auto& info) { return std::string(info.param.name); });
