/*
 * Tests a propagator that passes texts, each with two ints, to the subscribers of its signal, and
 * caches them while nobody listens. Texts enter through propagate, may travel over edges made by
 * addSource, and end in a Subscriber that stores them for comparison. Propagators form a directed
 * graph, so the cases also cover refused edges, destroyed ends, nested calls from callbacks and
 * several threads. Where the log matters, a LogCapture is created before the calls whose lines are
 * counted, since it collects only what is logged during its lifetime.
 */
#include "common/utils/LogPropagator.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The field order matches the signal's parameters, because the callback fills this by aggregate
// initialisation. The strings are copies, so they can be compared after the delivery has ended.
struct Received {
    // Address of the propagator where the text started, not of the last one in a chain. The tests
    // only compare it.
    const void* origin;
    int first;
    int second;
    std::string name;
    std::string text;
};

// Records what one subscriber of a propagator receives.
class Subscriber {
public:
    // The callback holds this, so a Subscriber must stay where it was built: a copy would leave
    // the slot writing into the first object. Connecting comes before any delivery, as a cached
    // text arrives only with the next propagate.
    explicit Subscriber(misc::LogPropagator& propagator)
    {
        connection =
            propagator.signal().connect([this](const void* origin, int first, int second,
                                               const std::string& name, const std::string& text) {
                received.push_back(Received{origin, first, second, name, text});
            });
    }
    // A boost connection does not disconnect by itself when destroyed. Without this call the
    // signal would keep a callback into a dead object whenever the propagator outlives the
    // subscriber.
    ~Subscriber() { connection.disconnect(); }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const Received& r : received)
            result.push_back(r.text);
        return result;
    }

    std::vector<Received> received;

private:
    boost::signals2::connection connection;
};

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& haystack, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + 1))
        ++n;
    return n;
}

std::string blanks(std::size_t n)
{
    return std::string(n, ' ');
}

}  // namespace

// Indentation is written before the text and again in place of each line feed, so "a\nb" at indent
// 1 becomes "  a  b" on one line. At zero or below the text stays as it is, line feeds included.
TEST(LogPropagator, IndentPutsTwoBlanksPerStepInPlaceOfEveryLineFeed)
{
    // Widest run of blanks expected: the indent is capped at kMaxIndent steps of two blanks, so
    // even INT_MAX yields no more than this.
    const std::size_t cap = 2 * static_cast<std::size_t>(misc::LogPropagator::kMaxIndent);
    struct Case {
        const char* text;
        int indent;
        std::string expected;
    };
    const Case cases[] = {
        {"a\nb", 0, "a\nb"},
        {"a\nb", -1, "a\nb"},
        {"a\nb", INT_MIN, "a\nb"},
        {"a\nb", 1, "  a  b"},
        {"a\nb", 2, "    a    b"},
        {"a\n", 1, "  a  "},
        {"", 2, "    "},
        {"", 0, ""},
        {"x", misc::LogPropagator::kMaxIndent, blanks(cap) + "x"},
        {"x", misc::LogPropagator::kMaxIndent + 1, blanks(cap) + "x"},
        {"x\ny", INT_MAX, blanks(cap) + "x" + blanks(cap) + "y"},
    };
    for (const Case& c : cases) {
        // A fresh pair for each case, so that received[0] is this case's text.
        misc::LogPropagator propagator("p");
        Subscriber subscriber(propagator);
        propagator.propagate(1, 2, c.text, c.indent);
        // Must stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(subscriber.received.size(), 1u) << c.indent;
        EXPECT_EQ(subscriber.received[0].text, c.expected) << "indent " << c.indent;
    }
}

TEST(LogPropagator, TheTwoIntsTravelUnchanged)
{
    // The extremes would expose any narrowing or arithmetic on the values, and five values in both
    // positions give 25 pairs.
    const int values[] = {INT_MIN, -1, 0, 1, INT_MAX};
    misc::LogPropagator propagator("ints");
    Subscriber subscriber(propagator);
    for (int first : values) {
        for (int second : values)
            propagator.propagate(first, second, "t", 0);
    }
    ASSERT_EQ(subscriber.received.size(), 25u);
    // Walks the deliveries in the order they were sent, which relies on the same loop nesting as
    // above.
    std::size_t i = 0;
    for (int first : values) {
        for (int second : values) {
            EXPECT_EQ(subscriber.received[i].first, first);
            EXPECT_EQ(subscriber.received[i].second, second);
            EXPECT_EQ(subscriber.received[i].origin, &propagator);
            EXPECT_EQ(subscriber.received[i].name, "ints");
            ++i;
        }
    }
}

TEST(LogPropagator, WithoutSubscriberCaches501ThenStartsAgainEachLoggedAtLevelD)
{
    tqtest::LogCapture log;
    misc::LogPropagator propagator("lonely");
    for (int i = 1; i <= 501; ++i)
        propagator.propagate(0, 0, "text " + std::to_string(i), 0);
    // The cache may hold 501 texts. The next one finds it over the limit, so the old texts are
    // dropped and the count falls to 1 instead of rising to 502.
    EXPECT_EQ(propagator.cachedCount(), 501u);
    propagator.propagate(0, 0, "text 502", 0);
    EXPECT_EQ(propagator.cachedCount(), 1u);

    const std::string logged = log.text();
    // One level D line and one "!! " mark per text: dropping the cache neither skips nor repeats a
    // log line.
    EXPECT_EQ(count(logged, " [D]["), 502);
    EXPECT_EQ(count(logged, "!! "), 502);
    std::ostringstream address;
    // Formats the pointer with the stream's own operator, because its textual form differs between
    // platforms and cannot be written as a literal.
    address << static_cast<const void*>(&propagator);
    EXPECT_NE(logged.find("lonely"), std::string::npos);
    EXPECT_NE(logged.find(address.str()), std::string::npos);
    EXPECT_NE(logged.find("text 502"), std::string::npos);

    // The 502nd was kept alone: it is all that the first subscriber gets before the new text.
    Subscriber subscriber(propagator);
    propagator.propagate(0, 0, "after", 0);
    EXPECT_EQ(subscriber.texts(), (std::vector<std::string>{"text 502", "after"}));
}

TEST(LogPropagator, FirstSubscriberGetsTheCachedTextsInOrderThenTheNewOne)
{
    misc::LogPropagator propagator("cache");
    propagator.propagate(1, 10, "one", 0);
    // Indent 1 here shows that a cached text keeps its indentation: it arrives later as "  two".
    propagator.propagate(2, 20, "two", 1);
    propagator.propagate(3, 30, "three", 0);
    Subscriber subscriber(propagator);
    // Connecting alone delivers nothing; the next propagate hands over the cache first.
    EXPECT_TRUE(subscriber.received.empty());
    propagator.propagate(4, 40, "four", 0);
    ASSERT_EQ(subscriber.texts(), (std::vector<std::string>{"one", "  two", "three", "four"}));
    // The ints were chosen as i + 1 and 10 * (i + 1), so the third text must carry 3 and 30. A
    // cache that kept only the strings would fail here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(subscriber.received[static_cast<std::size_t>(i)].first, i + 1);
        EXPECT_EQ(subscriber.received[static_cast<std::size_t>(i)].second, 10 * (i + 1));
        EXPECT_EQ(subscriber.received[static_cast<std::size_t>(i)].origin, &propagator);
    }
    EXPECT_EQ(propagator.cachedCount(), 0u);
}

TEST(LogPropagator, AChainKeepsTheSourcesAddressAndName)
{
    misc::LogPropagator source("source");
    misc::LogPropagator middle("middle");
    misc::LogPropagator end("end");
    middle.addSource(source);
    end.addSource(middle);
    Subscriber subscriber(end);
    source.propagate(7, 8, "hello", 0);
    ASSERT_EQ(subscriber.received.size(), 1u);
    EXPECT_EQ(subscriber.received[0].origin, &source);
    EXPECT_EQ(subscriber.received[0].name, "source");
    EXPECT_EQ(subscriber.received[0].first, 7);
    EXPECT_EQ(subscriber.received[0].second, 8);
    EXPECT_EQ(subscriber.received[0].text, "hello");
    // Each link has a listener, so none of the three may keep a copy, which would be delivered
    // again later.
    EXPECT_EQ(source.cachedCount(), 0u);
    EXPECT_EQ(middle.cachedCount(), 0u);
    EXPECT_EQ(end.cachedCount(), 0u);
}

TEST(LogPropagator, ADestroyedListenerDisconnects)
{
    misc::LogPropagator source("source");
    {
        misc::LogPropagator listener("listener");
        listener.addSource(source);
        source.propagate(0, 0, "heard", 0);
        EXPECT_EQ(source.cachedCount(), 0u);
    }
    source.propagate(0, 0, "unheard", 0);
    // The text is cached again, which shows that the destroyed listener no longer counts as a
    // subscriber of the source.
    EXPECT_EQ(source.cachedCount(), 1u);
    // A new listener may take the old one's place.
    misc::LogPropagator again("again");
    again.addSource(source);
    Subscriber subscriber(again);
    source.propagate(0, 0, "next", 0);
    EXPECT_EQ(subscriber.texts(), (std::vector<std::string>{"unheard", "next"}));
}

// The callback runs during a delivery and propagates on both another propagator and the same one.
// A lock that its own thread could not take again would hang here. The test on "first" ends the
// recursion after one nested round.
TEST(LogPropagator, ASubscriberMayPropagateFromItsCallback)
{
    misc::LogPropagator outer("outer");
    misc::LogPropagator inner("inner");
    std::vector<std::string> order;
    boost::signals2::scoped_connection innerConnection =
        inner.signal().connect([&](const void*, int, int, const std::string&,
                                   const std::string& text) { order.push_back(text); });
    boost::signals2::scoped_connection outerConnection = outer.signal().connect(
        [&](const void*, int, int, const std::string&, const std::string& text) {
            order.push_back(text);
            inner.propagate(0, 0, "inner of " + text, 0);
            if (text == "first")
                outer.propagate(0, 0, "second", 0);
        });
    outer.propagate(0, 0, "first", 0);
    EXPECT_EQ(order,
              (std::vector<std::string>{"first", "inner of first", "second", "inner of second"}));
}

// Of six calls, two make edges (b hears a, c hears b) and four are refused with a warning: a to
// itself, the repeated a to b, and the two that would close a cycle, directly or through b.
TEST(LogPropagator, RefusesItselfASecondAddAndCycles)
{
    tqtest::LogCapture log;
    misc::LogPropagator a("a");
    misc::LogPropagator b("b");
    misc::LogPropagator c("c");

    a.addSource(a);
    b.addSource(a);
    b.addSource(a);
    c.addSource(b);
    a.addSource(b);  // b hears a
    a.addSource(c);  // c hears a through b
    EXPECT_EQ(count(log.text(), " [Warning]["), 4);
    EXPECT_NE(log.text().find("cannot be its own source"), std::string::npos);
    EXPECT_NE(log.text().find("is already a source of"), std::string::npos);
    EXPECT_NE(log.text().find("would pass texts round for ever"), std::string::npos);

    Subscriber atA(a);
    Subscriber atB(b);
    Subscriber atC(c);
    // One text each shows that the repeated add made no second connection and that nothing came
    // back round to a.
    a.propagate(0, 0, "from a", 0);
    EXPECT_EQ(atA.texts(), (std::vector<std::string>{"from a"}));
    EXPECT_EQ(atB.texts(), (std::vector<std::string>{"from a"}));
    EXPECT_EQ(atC.texts(), (std::vector<std::string>{"from a"}));
    c.propagate(0, 0, "from c", 0);
    // Edges run one way: a text from c reaches c's own subscriber but not a, whose count stays at
    // 1.
    EXPECT_EQ(atA.received.size(), 1u);
    EXPECT_EQ(atC.received.size(), 2u);
}

TEST(LogPropagator, ASourceGoneLeavesNoEdgeBehind)
{
    misc::LogPropagator listener("listener");
    {
        misc::LogPropagator source("source");
        listener.addSource(source);
    }
    // With the old source gone, the listener may become a source of a new propagator.
    tqtest::LogCapture log;
    // This object may get the address the destroyed source had. An edge still remembered by
    // address would then look like a cycle, and the next call would be refused with a warning.
    misc::LogPropagator other("other");
    other.addSource(listener);
    Subscriber subscriber(other);
    listener.propagate(0, 0, "through", 0);
    EXPECT_EQ(subscriber.texts(), (std::vector<std::string>{"through"}));
    EXPECT_EQ(count(log.text(), " [Warning]["), 0);
}

namespace {

// Overriding one propagate hides the base's other overloads, so the using declaration brings the
// stream form back. That form must call the virtual string form for the upper case to appear.
class Uppercasing : public misc::LogPropagator {
public:
    using LogPropagator::LogPropagator;
    using LogPropagator::propagate;
    void propagate(int first, int second, const std::string& text, int indent) override
    {
        std::string upper = text;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF, and plain char may be signed.
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        LogPropagator::propagate(first, second, upper, indent);
    }
};

}  // namespace

TEST(LogPropagator, StreamFormEmptiesTheStreamClearsItsStateAndHonoursAnOverride)
{
    Uppercasing propagator("stream");
    Subscriber subscriber(propagator);
    std::ostringstream stream;
    stream << "line 1\nline 2";
    // With failbit set, a later insertion is ignored. Emptying the buffer without clearing the
    // state would therefore lose "again" below.
    stream.setstate(std::ios::failbit);
    propagator.propagate(5, 6, stream, 1);
    EXPECT_TRUE(stream.good());
    EXPECT_EQ(stream.str(), "");
    stream << "again";
    EXPECT_EQ(stream.str(), "again");
    propagator.propagate(5, 6, stream, 0);
    EXPECT_EQ(subscriber.texts(), (std::vector<std::string>{"  LINE 1  LINE 2", "AGAIN"}));
}

TEST(LogPropagator, TextsOfManyThreadsArriveEachOnceOneAtATime)
{
    constexpr int kThreads = 8;
    constexpr int kTexts = 1000;
    misc::LogPropagator propagator("threads");
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Written without a lock of its own: the propagation lock serialises the subscriber.
    std::vector<int> seen(kThreads * kTexts, 0);
    // Starts at -1 so that index 0 counts as an advance. Each thread's indices must rise strictly,
    // while the order between threads is left open.
    std::vector<int> lastOfThread(kThreads, -1);
    bool outOfOrder = false;
    boost::signals2::scoped_connection connection = propagator.signal().connect(
        [&](const void*, int thread, int index, const std::string&, const std::string&) {
            // A non-zero previous value means another thread is still inside the callback.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            // The two ints identify the text: thread 3 with index 42 lands in slot 3042, so a lost
            // text leaves 0 and a repeated one gives 2.
            ++seen[static_cast<std::size_t>(thread * kTexts + index)];
            if (index <= lastOfThread[static_cast<std::size_t>(thread)])
                outOfOrder = true;
            lastOfThread[static_cast<std::size_t>(thread)] = index;
            inside.fetch_sub(1);
        });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i)
                propagator.propagate(t, i, "x", 0);
        });
    }
    // Joining first makes the plain variables written by the callback readable here without a
    // lock.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(outOfOrder);
    for (std::size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ(seen[i], 1) << "text " << i;
}

// A subscriber may wait for another thread that adds a source: the adding thread takes no
// lock the running subscriber holds. The wait is bounded, so a deadlock fails the case
// instead of hanging it (the adder then finishes once the propagation has ended).
TEST(LogPropagator, ASubscriberWaitingForAThreadThatAddsASourceIsNotDeadlocked)
{
    constexpr auto kBound = std::chrono::seconds(10);
    misc::LogPropagator running("running");
    misc::LogPropagator listener("listener");
    misc::LogPropagator source("source");
    // Declared outside the callback because the destructor of a future from std::async waits for
    // its task. A local one would block inside the propagation and defeat the time limit.
    std::future<void> added;
    bool finishedInTime = false;
    boost::signals2::scoped_connection connection = running.signal().connect(
        [&](const void*, int, int, const std::string&, const std::string&) {
            // The explicit policy forces a separate thread. A deferred task would never be
            // reported as ready by wait_for.
            added = std::async(std::launch::async, [&] { listener.addSource(source); });
            finishedInTime = added.wait_for(kBound) == std::future_status::ready;
        });
    running.propagate(0, 0, "waits for the adder", 0);
    // Waits until the edge exists before it is used below, and rethrows anything addSource threw.
    added.get();
    EXPECT_TRUE(finishedInTime) << "addSource waited for the running propagation";

    Subscriber atListener(listener);
    source.propagate(0, 0, "through the new edge", 0);
    EXPECT_EQ(atListener.texts(), (std::vector<std::string>{"through the new edge"}));
}

// Two threads making each of two propagators the other's source at the same moment: one
// edge is made and the other refused, never both (a text would then go round for ever).
TEST(LogPropagator, TwoThreadsAddingEachOtherMakeOneEdgeOnly)
{
    constexpr int kRounds = 200;
    const tqtest::LogCapture log;
    for (int round = 0; round < kRounds; ++round) {
        misc::LogPropagator a("a");
        misc::LogPropagator b("b");
        std::atomic<int> ready{0};
        const auto add = [&](misc::LogPropagator& listener, misc::LogPropagator& from) {
            // Each thread announces itself and spins until both have arrived, so that the two
            // addSource calls overlap as closely as possible.
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            listener.addSource(from);
        };
        std::thread first(add, std::ref(a), std::ref(b));
        std::thread second(add, std::ref(b), std::ref(a));
        first.join();
        second.join();
        // An accepted edge takes one slot on the source's signal and there are no other
        // subscribers, so the sum is the number of edges: 2 would be a cycle, 0 a double refusal.
        const std::size_t edges = a.signal().num_slots() + b.signal().num_slots();
        ASSERT_EQ(edges, 1u) << "round " << round;
    }
    // Each round must refuse exactly one of its two calls, which gives 200 warnings in all.
    EXPECT_EQ(count(log.text(), "would pass texts round for ever"), kRounds);
}
