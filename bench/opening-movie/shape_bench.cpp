// What it costs the opening movie's window to follow the movie's frame with its shape: the copy
// of the frame, the region of its pixels that are not white, and handing that region to the X
// server as the window's shape, each timed over many updates on a full screen. The peer is the
// copy of a plain window of the same size, which shows what copying a frame of the web view
// adds. Prints medians and 90th percentiles in milliseconds, and the share of one core that
// updates at the window's two periods take.
//
//   shape_bench MOVIE.swf [UPDATES]     (on an X server: bench/opening-movie/run)
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/controls/SkinImages.h"
#include "ui/flash/CFlashDialog.h"
#include "ui/player/CShockwaveFlash.h"
#include "ui/player/MovieScheme.h"

namespace {

using launcher::ui::CFlashDialog;

struct Figures {
    double median;
    double p90;
};

Figures Summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

template <typename Work>
Figures Time(int rounds, Work work) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // The event loop runs between updates, as it does between the window's timer ticks.
        QTest::qWait(20);
    }
    return Summary(ms);
}

class Plain : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkBlue); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shape_bench MOVIE.swf [UPDATES]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 40;
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    launcher::ui::RegisterMovieScheme();
    QApplication application(argc, argv);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();

    // The window as the opening movie has it: full screen, frameless, white behind the movie.
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(screen);
    auto* player = new launcher::ui::CShockwaveFlash(&window);
    player->setGeometry(window.rect());
    player->SetBackgroundColor(QColor::fromRgb(CFlashDialog::kKeyColor));
    window.show();
    if (!player->LoadMovieFromFile(argv[1])) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    if (!QTest::qWaitFor([&] { return player->IsFrameDrawn(); }, 60000)) {
        std::fprintf(stderr, "the movie's first frame was not drawn\n");
        return 1;
    }
    QTest::qWait(1000);
    QWidget* view = player->View();

    QImage frame;
    const Figures grab = Time(rounds, [&] { frame = view->grab().toImage(); });
    QRegion region;
    const Figures keyed = Time(
        rounds, [&] { region = launcher::ui::KeyedOutRegion(frame, CFlashDialog::kKeyColor); });
    // Two shapes in turn, so that every update changes the window's shape.
    const QRegion other = region.translated(1, 0);
    int turn = 0;
    const Figures shape = Time(rounds, [&] {
        window.setMask(++turn % 2 == 0 ? region : other);
        QApplication::sync();
    });

    Plain plain;
    plain.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    plain.setGeometry(screen);
    plain.show();
    (void)QTest::qWaitForWindowExposed(&plain);
    const Figures peer = Time(rounds, [&] { (void)plain.grab().toImage(); });

    const double update = grab.median + keyed.median + shape.median;
    std::printf("screen %dx%d, %d updates each, shape of %lld rectangles\n", screen.width(),
                screen.height(), rounds, static_cast<long long>(region.rectCount()));
    std::printf("%-34s %8s %8s\n", "ms", "median", "p90");
    std::printf("%-34s %8.2f %8.2f\n", "copy of the movie's frame", grab.median, grab.p90);
    std::printf("%-34s %8.2f %8.2f\n", "region of its pixels not white", keyed.median, keyed.p90);
    std::printf("%-34s %8.2f %8.2f\n", "new shape to the X server", shape.median, shape.p90);
    std::printf("%-34s %8.2f %8.2f\n", "peer: copy of a plain window", peer.median, peer.p90);
    std::printf("one update %.2f ms; copy of the frame / peer %.1fx\n", update,
                grab.median / std::max(peer.median, 0.001));
    std::printf("share of one core: %.1f %% every %d ms (shape changing), %.1f %% every %d ms\n",
                100.0 * update / CFlashDialog::kShapePeriodMs, CFlashDialog::kShapePeriodMs,
                100.0 * update / CFlashDialog::kShapeIdlePeriodMs,
                CFlashDialog::kShapeIdlePeriodMs);
    return 0;
}
