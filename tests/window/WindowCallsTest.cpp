// The job's calls to the window's thread: they run there, in the order made, with what the job
// wrote before each; a caller waiting for its call is never left waiting. The threaded stage of
// CI runs these under ThreadSanitizer with no suppression over our code.

#include "app/WindowThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace purgeval;

class WindowCallsTest : public QObject
{
    Q_OBJECT

private slots:
    void callsRunOnTheWindowThreadInTheOrderMade()
    {
        app::WindowCalls calls;
        QThread *const window = QThread::currentThread();
        // Touched on the window's thread only, but for what the job hands over with each call.
        std::vector<std::string> ran;
        bool allOnWindowThread = true;
        std::string seenByJob;
        // Ended by the job's last call. Not a loop over processEvents until a flag is set: Qt's
        // own dispatcher may run the last call and then sleep within the same processEvents,
        // the call's wake-up having been taken with the one before it; quit() wakes it.
        QEventLoop loop;
        std::thread job([&] {
            for (int i = 0; i < 200; ++i) {
                // Written by the job's thread, read by the window's: a move-only capture.
                auto text = std::make_unique<std::string>("appel " + std::to_string(i));
                post(calls, [&, text = std::move(text)] {
                    allOnWindowThread = allOnWindowThread && QThread::currentThread() == window;
                    ran.push_back(*text);
                });
            }
            std::string answer;
            callAndWait(calls, [&] { answer = "après " + std::to_string(ran.size()); });
            seenByJob = answer;
            post(calls, [&] { loop.quit(); });
        });
        loop.exec();
        job.join();

        QVERIFY(allOnWindowThread);
        QCOMPARE(ran.size(), std::size_t(200));
        for (int i = 0; i < 200; ++i)
            QCOMPARE(ran[i], "appel " + std::to_string(i));
        QCOMPARE(seenByJob, std::string("après 200"));
    }

    void aWaitingCallerIsReleasedWhenItsCallIsDroppedUnrun()
    {
        // As when the receiver goes with the call still queued: Qt deletes the call unrun. The
        // window's thread processes no event here, so the call can only be dropped.
        auto calls = std::make_unique<app::WindowCalls>();
        std::atomic<bool> ran {false}, returned {false};
        std::thread job([&] {
            callAndWait(*calls, [&] { ran = true; });
            returned = true;
        });
        while (!returned) {
            QCoreApplication::removePostedEvents(calls.get());
            QThread::yieldCurrentThread();
        }
        job.join();
        QVERIFY(!ran);
        calls.reset();
    }
};

QTEST_MAIN(WindowCallsTest)
#include "WindowCallsTest.moc"
