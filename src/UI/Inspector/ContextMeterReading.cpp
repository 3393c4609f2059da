/*
 * Holds a token count and a model id for QML and derives the displayed values from one meter,
 * rebuilt when either input changes. The setters skip equal values, which spares the rebuild and
 * the signal. The meter is replaced before the signal goes out, so bindings that read back see the
 * new state.
 */
#include "ContextMeterReading.hpp"

#include "App/QtText.hpp"

namespace kestrune {

void ContextMeterReading::setUsed(double value) {
    // The cast drops the fraction: going from 1200.2 to 1200.7 stays at 1200 and signals nothing.
    const auto tokens = static_cast<qint64>(value);
    if (used_ != tokens) {
        used_ = tokens;
        update();
    }
}

void ContextMeterReading::setModelId(const QString& value) {
    if (modelId_ != value) {
        modelId_ = value;
        update();
    }
}

void ContextMeterReading::update() {
    meter_ = InspectorRules::contextMeter(used_, modelId_.toStdString());
    emit changed();
}

QString ContextMeterReading::valueText() const {
    return qtText(meter_.valueText);
}

QString ContextMeterReading::tint() const {
    switch (meter_.tint) {
    case InspectorRules::ContextMeter::Tint::secondary:
        return QStringLiteral("secondary");
    case InspectorRules::ContextMeter::Tint::orange:
        return QStringLiteral("orange");
    case InspectorRules::ContextMeter::Tint::red:
        return QStringLiteral("red");
    }
    // Reached only for a value outside the cases above.
    return QStringLiteral("secondary");
}

QString ContextMeterReading::accessibleValue() const {
    return qtText(meter_.accessibleValue);
}

} // namespace kestrune
