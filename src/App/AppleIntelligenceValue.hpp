#pragma once

#include "Inference/OnDevice/AppleIntelligenceSupport.hpp"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// Whether the on-device provider can answer, with the texts the settings show for it. On this system
// it never can.
class AppleIntelligenceSupportValue {
    Q_GADGET
    QML_VALUE_TYPE(appleIntelligenceSupport)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QString statusLabel READ statusLabel CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)

  public:
    AppleIntelligenceSupportValue() = default;
    explicit AppleIntelligenceSupportValue(AppleIntelligenceSupport support) : support_(std::move(support)) {}

    bool isAvailable() const { return support_.isAvailable(); }
    QString statusLabel() const { return QString::fromStdString(support_.statusLabel()); }
    QString detail() const { return QString::fromStdString(support_.detail()); }

    const AppleIntelligenceSupport& support() const { return support_; }
    bool operator==(const AppleIntelligenceSupportValue&) const = default;

  private:
    AppleIntelligenceSupport support_ = AppleIntelligenceSupport::requiresMacOS27();
};

} // namespace kestrune
