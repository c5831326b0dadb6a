// The clock repaints once a second: the cost of one face frame (face, digital
// box, three hands) beside a plain copy of the face image, and of the window
// shape taken from the frame.
#include "clock/CAnalogTimer.h"
#include "clock/ClockArtwork.h"
#include "clock/ClockIds.h"
#include "clock/ScreenPixelSource.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QRegion>
#include <benchmark/benchmark.h>

using namespace pavix::clock;

namespace {

class FixedPixel : public IScreenPixelSource {
  public:
    bool PixelAt(QPoint, QRgb* c) override {
        *c = qRgb(30, 60, 90);
        return true;
    }
};

void MakeFace(CAnalogTimer& face, int skin, FixedPixel& pixel) {
    face.SetPixelSource(&pixel);
    face.SetFollowClock(0);
    face.SetFaceBitmaps(kSkins[skin].faceBitmap, kSkins[skin].boxBitmap);
    face.SetHandColors(qRgb(220, 20, 60), qRgb(0, 0, 0), qRgb(0, 0, 0));
    face.SetAutoContrast(skin == kTransparencySkin);
    face.resize(face.GetFaceSize());
}

// The floor: the face image copied once into a frame buffer.
void BM_FaceImageCopy(benchmark::State& state) {
    const QImage faceImage = LoadClockBitmap(kSkins[0].faceBitmap);
    QImage buffer(faceImage.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&buffer);
        p.drawImage(0, 0, faceImage);
        p.end();
        benchmark::DoNotOptimize(buffer.constBits());
    }
}
BENCHMARK(BM_FaceImageCopy)->Unit(benchmark::kMicrosecond);

// One frame as the one-second tick makes it; the hands move every iteration.
void BM_FaceFrame(benchmark::State& state) {
    FixedPixel pixel;
    CAnalogTimer face;
    MakeFace(face, static_cast<int>(state.range(0)), pixel);
    QImage buffer;
    int second = 0;
    for (auto _ : state) {
        face.SetTimeCount({10, static_cast<std::int16_t>((second / 7) % 60),
                           static_cast<std::int16_t>(second % 60), 1});
        ++second;
        face.Render(buffer);
        benchmark::DoNotOptimize(buffer.constBits());
    }
}
BENCHMARK(BM_FaceFrame)->Arg(0)->Arg(kTransparencySkin)->Unit(benchmark::kMicrosecond);

// The window's shape from the frame's non-key pixels, made once per frame too.
void BM_WindowShape(benchmark::State& state) {
    FixedPixel pixel;
    CAnalogTimer face;
    MakeFace(face, 0, pixel);
    QImage frame;
    face.SetTimeCount({10, 10, 30, 1});
    face.Render(frame);
    for (auto _ : state) {
        QRegion shape(QBitmap::fromImage(frame.createMaskFromColor(kKeyColor, Qt::MaskInColor)));
        benchmark::DoNotOptimize(shape.rectCount());
    }
}
BENCHMARK(BM_WindowShape)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
