#include "UI/Session/Voice/QtMicrophoneEngine.hpp"

#include "UI/Session/Voice/AudioFrameSlicer.hpp"

#include <QAudioDevice>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <optional>

namespace kestrune {

// The capture itself, on the audio thread: every member is touched there alone.
class QtMicrophoneEngine::Capture : public QObject {
  public:
    explicit Capture(std::chrono::milliseconds silenceLimit) : silenceLimit_(silenceLimit) {
        watchdog_.setInterval(std::chrono::milliseconds(250));
        connect(&watchdog_, &QTimer::timeout, this, &Capture::checkSilence);
    }

    void begin(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
               const std::function<void(Started)>& done) {
        end();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            done(Started{StartError::noInputDevice, noInputText});
            return;
        }
        QAudioFormat format = device.preferredFormat();
        if (format.sampleFormat() != QAudioFormat::Float) {
            format.setSampleFormat(QAudioFormat::Int16);
        }
        if (format.sampleRate() <= 0 || format.channelCount() <= 0) {
            done(Started{StartError::noInputDevice, noInputText});
            return;
        }
        auto source = std::make_unique<QAudioSource>(device, format);
        // Room for a few buffers, so a busy audio thread does not lose samples.
        source->setBufferSize(format.bytesForFrames(framesPerBuffer * 4));
        QIODevice* io = source->start();
        if (source->error() == QAudio::OpenError) {
            done(Started{StartError::noInputDevice, noInputText});
            return;
        }
        if (io == nullptr || source->error() != QAudio::NoError) {
            done(Started{StartError::failed, "The microphone could not be started."});
            return;
        }
        source_ = std::move(source);
        io_ = io;
        onBuffer_ = std::move(onBuffer);
        onLost_ = std::move(onLost);
        slicer_.emplace(format.sampleFormat() == QAudioFormat::Float ? AudioFrameSlicer::SampleFormat::float32
                                                                     : AudioFrameSlicer::SampleFormat::int16,
                        format.channelCount(), format.sampleRate(), framesPerBuffer);
        connect(io, &QIODevice::readyRead, this, &Capture::read);
        sinceBuffer_.start();
        watchdog_.start();
        done(Started{StartError::none, {}, static_cast<double>(format.sampleRate()), format.channelCount()});
    }

    void end() {
        watchdog_.stop();
        if (source_) {
            source_->stop();
        }
        // The source owns the device it handed out; losing the device deletes it, hence the QPointer.
        source_.reset();
        io_.clear();
        slicer_.reset();
        onBuffer_ = nullptr;
        onLost_ = nullptr;
    }

  private:
    void read() {
        if (!io_ || !slicer_) {
            return;
        }
        const QByteArray bytes = io_->readAll();
        if (bytes.isEmpty()) {
            return;
        }
        slicer_->push(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                      [this](const AudioBuffer& buffer) {
                          sinceBuffer_.restart();
                          onBuffer_(buffer);
                      });
    }

    // A device removed mid-capture sends no signal: its buffers just stop.
    void checkSilence() {
        if (std::chrono::milliseconds(sinceBuffer_.elapsed()) <= silenceLimit_) {
            return;
        }
        watchdog_.stop();
        if (auto onLost = std::move(onLost_)) {
            onLost_ = nullptr;
            onLost();
        }
    }

    const std::chrono::milliseconds silenceLimit_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_;
    std::optional<AudioFrameSlicer> slicer_;
    std::function<void(const AudioBuffer&)> onBuffer_;
    std::function<void()> onLost_;
    QElapsedTimer sinceBuffer_;
    QTimer watchdog_;
};

QtMicrophoneEngine::QtMicrophoneEngine(std::chrono::milliseconds silenceLimit)
    : capture_(new Capture(silenceLimit)) {
    thread_.setObjectName(QStringLiteral("voice-audio"));
    capture_->moveToThread(&thread_);
    thread_.start();
}

QtMicrophoneEngine::~QtMicrophoneEngine() {
    QMetaObject::invokeMethod(
        capture_,
        [this] {
            capture_->end();
            delete capture_;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void QtMicrophoneEngine::start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
                               std::function<void(Started)> done) {
    QMetaObject::invokeMethod(capture_, [this, onBuffer = std::move(onBuffer), onLost = std::move(onLost),
                                         done = std::move(done)]() mutable {
        capture_->begin(std::move(onBuffer), std::move(onLost), done);
    });
}

void QtMicrophoneEngine::stop(std::function<void()> done) {
    QMetaObject::invokeMethod(capture_, [this, done = std::move(done)] {
        capture_->end();
        if (done) {
            done();
        }
    });
}

} // namespace kestrune
