#pragma once

#include "UI/Inspector/InspectorRules/InspectorRules.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

// What the inspector's context meter reads for `used` tokens of `modelId`'s window.
class ContextMeterReading : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(double used READ used WRITE setUsed NOTIFY changed)
    Q_PROPERTY(QString modelId READ modelId WRITE setModelId NOTIFY changed)
    Q_PROPERTY(QString valueText READ valueText NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    // "secondary", "orange" or "red".
    Q_PROPERTY(QString tint READ tint NOTIFY changed)
    Q_PROPERTY(int percentUsed READ percentUsed NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)

  public:
    using QObject::QObject;

    // A count of tokens; QML numbers are doubles.
    double used() const { return static_cast<double>(used_); }
    void setUsed(double value);
    QString modelId() const { return modelId_; }
    void setModelId(const QString& value);
    QString valueText() const;
    double fraction() const { return meter_.fraction; }
    QString tint() const;
    int percentUsed() const { return meter_.percentUsed; }
    QString accessibleValue() const;

    // The filled part of a bar `width` wide.
    Q_INVOKABLE double fillWidth(double width) const { return meter_.fillWidth(width); }

  signals:
    void changed();

  private:
    void update();

    qint64 used_ = 0;
    QString modelId_;
    InspectorRules::ContextMeter meter_ = InspectorRules::contextMeter(0, "");
};

} // namespace kestrune
