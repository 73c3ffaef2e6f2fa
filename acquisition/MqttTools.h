#pragma once
// The window's side of MQTT: "MQTT 发布…" and "停止 MQTT 发布" in the link submenu, a small
// settings dialog (broker, topic, payload, QoS, user, CA file, client certificate and key), the
// publisher attached to the pipeline, and its figures in the link health. The settings are kept
// without the password, which is asked in the dialog each time and held only in memory; the user
// and certificates apply to mqtt:// sources opened in the port list too.
// WAVEMONIX_MQTT_PUBLISH=mqtt://HOST:PORT/TOPIC (with WAVEMONIX_MQTT_QOS=1 and
// WAVEMONIX_MQTT_PAYLOAD=json if wanted) publishes from the start, for unattended runs.
#include "acquisition/MqttPublisher.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QWidget;

namespace wmx {

struct AppState;
class LinkTools;
class MessageBoxes;
class SettingsStore;

// What the dialog edits; the password is never part of what is kept.
struct MqttWindowSettings {
    QString broker = QStringLiteral("mqtt://127.0.0.1:1883");
    QString topic = QStringLiteral("wavemonix/frames");
    MqttPayload payload = MqttPayload::Frames;
    int qos = 0;
    QString user, caFile, certFile, keyFile;
};

MqttWindowSettings loadMqttWindowSettings(SettingsStore& s);
bool saveMqttWindowSettings(SettingsStore& s, const MqttWindowSettings& v);

class MqttPublishDialog : public QDialog {
    Q_OBJECT
public:
    MqttPublishDialog(const MqttWindowSettings& v, QWidget* parent);
    MqttWindowSettings values() const;
    QByteArray password() const;

    QLineEdit* Broker_Edit;
    QLineEdit* Topic_Edit;
    QComboBox* Payload_Box;
    QComboBox* Qos_Box;
    QLineEdit* User_Edit;
    QLineEdit* Password_Edit;
    QLineEdit* Ca_Edit;
    QLineEdit* Cert_Edit;
    QLineEdit* Key_Edit;
};

class MqttTools : public QObject {
    Q_OBJECT
public:
    // Answers the dialog (true: start); none: the dialog is shown to the user.
    using DialogAnswer = std::function<bool(MqttPublishDialog&)>;
    MqttTools(AppState& state, LinkTools& links, QMenu* Link_Menu, MessageBoxes* messages, SettingsStore* settings,
              QWidget* parent);
    ~MqttTools() override;

    void setDialogAnswer(DialogAnswer a) { answer_ = std::move(a); }

    // Menu handlers.
    void Publish_ItemClick();
    void stopPublishing();

    MqttPublisher& publisher() { return publisher_; }
    bool publishing() const { return publisher_.running(); }

    QAction* Publish_Item;       // "MQTT 发布…"
    QAction* Publish_Stop_Item;  // "停止 MQTT 发布"

private:
    void failed(const QString& why);
    void updateItems();
    void applySourceSecurity(const MqttWindowSettings& v, const QByteArray& password);

    AppState& state_;
    MessageBoxes* messages_;
    SettingsStore* settings_;
    QWidget* parent_;
    DialogAnswer answer_;
    MqttPublisher publisher_;
};

}  // namespace wmx
