// The microphone through Qt Multimedia, loaded as a plugin at the first capture (see
// MicrophonePlugin.hpp): the only code of the program that links Qt Multimedia.
#include "UI/Session/Voice/MicrophonePlugin.hpp"
#include "UI/Session/Voice/QtMicrophoneEngine.hpp"

#include <QObject>

namespace kestrune {

class QtMicrophonePlugin : public QObject, public MicrophonePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestruneMicrophonePlugin_iid)
    Q_INTERFACES(kestrune::MicrophonePlugin)

  public:
    std::unique_ptr<MicrophoneEngine> makeMicrophone(std::shared_ptr<Clock> clock) override {
        return std::make_unique<QtMicrophoneEngine>(std::move(clock));
    }
};

} // namespace kestrune

#include "QtMicrophonePlugin.moc"
