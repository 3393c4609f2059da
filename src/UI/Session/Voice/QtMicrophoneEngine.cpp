/*
 * Captures the default microphone on a dedicated audio thread and delivers it as fixed-size float
 * buffers. Starts and stops are passed to the capture object living on that thread, which opens
 * the source, reads it as data arrives and slices the bytes. Beside it a watch on the clock
 * reports the capture lost when buffers stop coming. Ending a capture cancels the watch before the
 * source is stopped, and a new start ends the previous capture first.
 */
#include "UI/Session/Voice/QtMicrophoneEngine.hpp"

#include "UI/Session/Voice/AudioFrameSlicer.hpp"

#include <QAudioDevice>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>

namespace kestrune {

namespace {

// Watches one capture for a silence of `silenceLimit`, on the clock's thread: the audio thread stamps
// each buffer, the clock's ticks compare. A device removed mid-capture sends no signal (and its
// broken stream may flood the audio thread with empty reads): its buffers just stop.
class SilenceWatch : public std::enable_shared_from_this<SilenceWatch> {
  public:
    SilenceWatch(std::shared_ptr<Clock> clock, std::function<void()> onLost)
        : clock_(std::move(clock)), onLost_(std::move(onLost)), lastBuffer_(clock_->monotonicNow()) {}

    void start() { scheduleTick(); }

    // Called on the audio thread while check may run on the clock's, hence the lock around the
    // time stamp.
    void heard() {
        std::lock_guard lock(mutex_);
        lastBuffer_ = clock_->monotonicNow();
    }

    void cancel() {
        std::lock_guard lock(mutex_);
        // An empty callback marks the watch as cancelled: scheduleTick sees it and the chain of
        // ticks ends, even if a tick was already running.
        onLost_ = nullptr;
        if (tick_) {
            tick_->cancel();
        }
    }

  private:
    void scheduleTick() {
        std::lock_guard lock(mutex_);
        if (!onLost_) {
            return;
        }
        // Each tick is scheduled singly and renewed by check. It holds the watch weakly, so a
        // pending timer does not keep a finished capture's watch alive.
        tick_ = clock_->schedule(std::chrono::milliseconds(250), [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->check();
            }
        });
    }

    void check() {
        std::function<void()> onLost;
        {
            std::lock_guard lock(mutex_);
            // Compared every 250 ms, so a loss is noticed up to about one tick after the limit has
            // passed.
            if (clock_->monotonicNow() - lastBuffer_ <= QtMicrophoneEngine::silenceLimit) {
                onLost = nullptr;
            } else {
                // Moved out so that the loss is reported once at most, and called after the lock
                // is released because the callback may lead back to cancel, which takes the same
                // mutex.
                onLost = std::move(onLost_);
                onLost_ = nullptr;
            }
        }
        if (onLost) {
            onLost();
            return;
        }
        scheduleTick();
    }

    const std::shared_ptr<Clock> clock_;
    std::mutex mutex_;
    std::function<void()> onLost_;
    std::chrono::steady_clock::time_point lastBuffer_;
    std::shared_ptr<ClockTimer> tick_;
};

} // namespace

// The capture itself, on the audio thread: every member is touched there alone.
class QtMicrophoneEngine::Capture : public QObject {
  public:
    explicit Capture(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    void begin(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
               const std::function<void(Started)>& done) {
        // Drops a capture still running, so its source and watch do not live on beside the new
        // one.
        end();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            done(Started{StartError::noInputDevice, noInputText});
            return;
        }
        QAudioFormat format = device.preferredFormat();
        // The slicer reads just float and 16-bit samples, so a device preferring another format is
        // asked for 16-bit.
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
        // Failing to open the device is reported as having no input; other errors fall through to
        // the general failure below.
        if (source->error() == QAudio::OpenError) {
            done(Started{StartError::noInputDevice, noInputText});
            return;
        }
        if (io == nullptr || source->error() != QAudio::NoError) {
            done(Started{StartError::failed, "The microphone could not be started."});
            return;
        }
        // Members are set only once the source has started. On the failures above, the local
        // source is destroyed and the capture stays ended.
        source_ = std::move(source);
        io_ = io;
        onBuffer_ = std::move(onBuffer);
        watch_ = std::make_shared<SilenceWatch>(clock_, std::move(onLost));
        // Must match the format the source was opened with, or the bytes would be cut and
        // converted wrongly.
        slicer_.emplace(format.sampleFormat() == QAudioFormat::Float ? AudioFrameSlicer::SampleFormat::float32
                                                                     : AudioFrameSlicer::SampleFormat::int16,
                        format.channelCount(), format.sampleRate(), framesPerBuffer);
        connect(io, &QIODevice::readyRead, this, &Capture::read);
        watch_->start();
        // Reports the rate and channel count actually opened, which come from the device and not
        // from the caller.
        done(Started{StartError::none, {}, static_cast<double>(format.sampleRate()), format.channelCount()});
    }

    void end() {
        if (watch_) {
            // Cancelled first, so the silence that follows a deliberate stop is not taken for a
            // lost device.
            watch_->cancel();
            watch_.reset();
        }
        if (source_) {
            source_->stop();
        }
        // The source owns the device it handed out; losing the device deletes it, hence the QPointer.
        source_.reset();
        io_.clear();
        slicer_.reset();
        onBuffer_ = nullptr;
    }

  private:
    void read() {
        // The device can vanish by itself, which empties the QPointer.
        if (!io_ || !slicer_) {
            return;
        }
        const QByteArray bytes = io_->readAll();
        // An empty read must not count as sound, or a broken stream that keeps signalling would
        // hold off the silence watch.
        if (bytes.isEmpty()) {
            return;
        }
        slicer_->push(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                      [this](const AudioBuffer& buffer) {
                          // Stamped per full buffer, so bytes too few to fill one do not reset the
                          // silence.
                          watch_->heard();
                          onBuffer_(buffer);
                      });
    }

    const std::shared_ptr<Clock> clock_;
    std::unique_ptr<QAudioSource> source_;
    QPointer<QIODevice> io_;
    std::optional<AudioFrameSlicer> slicer_;
    std::function<void(const AudioBuffer&)> onBuffer_;
    std::shared_ptr<SilenceWatch> watch_;
};

QtMicrophoneEngine::QtMicrophoneEngine(std::shared_ptr<Clock> clock)
    : capture_(new Capture(std::move(clock))) {
    thread_.setObjectName(QStringLiteral("voice-audio"));
    // From here on, calls invoked through the capture object run on the audio thread, as do its
    // readyRead slots.
    capture_->moveToThread(&thread_);
    thread_.start();
}

QtMicrophoneEngine::~QtMicrophoneEngine() {
    // The source has to be stopped and deleted on the thread that uses it. Blocking keeps this
    // object alive until that is done, so the destructor must run on another thread than the audio
    // one, which would otherwise wait for itself.
    QMetaObject::invokeMethod(
        capture_,
        [this] {
            capture_->end();
            delete capture_;
        },
        Qt::BlockingQueuedConnection);
    // Quit ends the event loop and wait lets the thread finish before its object is destroyed.
    thread_.quit();
    thread_.wait();
}

void QtMicrophoneEngine::start(std::function<void(const AudioBuffer&)> onBuffer, std::function<void()> onLost,
                               std::function<void(Started)> done) {
    // Returns without waiting when called from another thread; the outcome comes through done, on
    // the audio thread.
    QMetaObject::invokeMethod(capture_, [this, onBuffer = std::move(onBuffer), onLost = std::move(onLost),
                                         done = std::move(done)]() mutable {
        capture_->begin(std::move(onBuffer), std::move(onLost), done);
    });
}

void QtMicrophoneEngine::stop(std::function<void()> done) {
    QMetaObject::invokeMethod(capture_, [this, done = std::move(done)] {
        // Calls from one thread keep their order, so a stop after a start ends that capture. With
        // none running, end changes nothing and done is still called.
        capture_->end();
        if (done) {
            done();
        }
    });
}

} // namespace kestrune
