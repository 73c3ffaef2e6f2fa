#include "acquisition/MqttTools.h"

#include "acquisition/LinkTools.h"
#include "acquisition/MqttPort.h"
#include "app/AppState.h"
#include "app/Platform.h"
#include "app/SettingsStore.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

namespace wmx {

namespace {
// Keys of the stored settings; load and save must use the same set or a field silently falls back
// to its default.
const QString kBroker = QStringLiteral("MqttBroker");
const QString kTopic = QStringLiteral("MqttTopic");
const QString kPayload = QStringLiteral("MqttPayload");
const QString kQos = QStringLiteral("MqttQos");
const QString kUser = QStringLiteral("MqttUser");
const QString kCa = QStringLiteral("MqttCaFile");
const QString kCert = QStringLiteral("MqttCertFile");
const QString kKey = QStringLiteral("MqttKeyFile");
constexpr int kStopFlushMs = 2000;  // what is queued gets this long to go out when stopped
}  // namespace

MqttWindowSettings loadMqttWindowSettings(SettingsStore& s)
{
    // Starts from the struct's defaults, so any key that is absent or rejected below keeps its
    // default value.
    MqttWindowSettings v;
    // If the store cannot be opened, the caller gets the defaults and nothing is read.
    if (!s.open())
        return v;
    // Overwrites the field only when the key exists, so a missing key leaves the default in place
    // rather than an empty string.
    auto text = [&](const QString& name, QString& out) {
        if (const std::optional<QString> t = s.readString(name))
            out = *t;
    };
    text(kBroker, v.broker);
    text(kTopic, v.topic);
    text(kUser, v.user);
    text(kCa, v.caFile);
    text(kCert, v.certFile);
    text(kKey, v.keyFile);
    // Only 0 and 1 are taken, the two entries of each combo box; a stored 2, for example, keeps
    // the default, so the dialog never gets an index it has no item for.
    if (const auto p = s.readInt(kPayload); p && *p <= 1)
        v.payload = MqttPayload(*p);
    if (const auto q = s.readInt(kQos); q && *q <= 1)
        v.qos = int(*q);
    s.close();
    return v;
}

// The struct has no password field, so the password can never reach the store; the result is
// whatever close() reports.
bool saveMqttWindowSettings(SettingsStore& s, const MqttWindowSettings& v)
{
    if (!s.open())
        return false;
    s.writeString(kBroker, v.broker);
    s.writeString(kTopic, v.topic);
    s.writeInt(kPayload, std::uint32_t(v.payload));
    s.writeInt(kQos, std::uint32_t(v.qos));
    s.writeString(kUser, v.user);
    s.writeString(kCa, v.caFile);
    s.writeString(kCert, v.certFile);
    s.writeString(kKey, v.keyFile);
    return s.close();
}

// Every field is prefilled from v except the password, which starts empty each time the dialog
// opens.
MqttPublishDialog::MqttPublishDialog(const MqttWindowSettings& v, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("MQTT 发布"));
    auto* form = new QFormLayout;
    // Creates a line edit owned by the dialog, adds it as a form row and returns it so it can be
    // kept in a member.
    auto line = [&](const QString& caption, const QString& text, const QString& hint) {
        auto* e = new QLineEdit(text, this);
        e->setPlaceholderText(hint);
        e->setMinimumWidth(280);
        form->addRow(caption, e);
        return e;
    };
    Broker_Edit = line(QStringLiteral("服务器："), v.broker, QStringLiteral("mqtt://主机:端口 或 mqtts://主机:端口"));
    Topic_Edit = line(QStringLiteral("主题："), v.topic, QString());
    Payload_Box = new QComboBox(this);
    Payload_Box->addItems({QStringLiteral("frames（帧的原始字节）"), QStringLiteral("json")});
    // The combo index and the MqttPayload value are used interchangeably here and in values(), so
    // the item order must follow the enum order (frames first, then json).
    Payload_Box->setCurrentIndex(int(v.payload));
    form->addRow(QStringLiteral("内容："), Payload_Box);
    Qos_Box = new QComboBox(this);
    Qos_Box->addItems({QStringLiteral("0"), QStringLiteral("1")});
    // The QoS index is the QoS itself: index 0 is QoS 0 and index 1 is QoS 1.
    Qos_Box->setCurrentIndex(v.qos);
    form->addRow(QStringLiteral("QoS："), Qos_Box);
    User_Edit = line(QStringLiteral("用户名："), v.user, QStringLiteral("不需要时留空"));
    Password_Edit = line(QStringLiteral("密码："), QString(), QStringLiteral("不会保存"));
    Password_Edit->setEchoMode(QLineEdit::Password);
    Ca_Edit = line(QStringLiteral("CA 证书："), v.caFile, QStringLiteral("留空：使用系统的证书"));
    Cert_Edit = line(QStringLiteral("客户端证书："), v.certFile, QString());
    Key_Edit = line(QStringLiteral("客户端私钥："), v.keyFile, QString());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("开始发布"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addLayout(form);
    box->addWidget(new QLabel(QStringLiteral("用户名和证书也用于端口列表里的 mqtt:// 地址。"), this));
    box->addWidget(buttons);
}

MqttWindowSettings MqttPublishDialog::values() const
{
    MqttWindowSettings v;
    v.broker = Broker_Edit->text().trimmed();
    v.topic = Topic_Edit->text().trimmed();
    v.payload = MqttPayload(Payload_Box->currentIndex());
    v.qos = Qos_Box->currentIndex();
    v.user = User_Edit->text().trimmed();
    v.caFile = Ca_Edit->text().trimmed();
    v.certFile = Cert_Edit->text().trimmed();
    v.keyFile = Key_Edit->text().trimmed();
    return v;
}

// Not trimmed: leading or trailing spaces are treated as part of the password.
QByteArray MqttPublishDialog::password() const
{
    return Password_Edit->text().toUtf8();
}

MqttTools::MqttTools(AppState& state, LinkTools& links, QMenu* Link_Menu, MessageBoxes* messages,
                     SettingsStore* settings, QWidget* parent)
    : QObject(parent), state_(state), messages_(messages), settings_(settings), parent_(parent),
      publisher_(state.pipeline)
{
    // beside the terminal: the other way the link reaches beyond this window
    QAction* before = nullptr;
    // Looks for the console action; if it is not in the menu, before stays null and Qt's
    // insertActions appends the two items at the end.
    for (QAction* a : Link_Menu->actions())
        if (a == links.Console_Item)
            before = a;
    Publish_Item = new QAction(QStringLiteral("MQTT 发布…"), this);
    Publish_Stop_Item = new QAction(QStringLiteral("停止 MQTT 发布"), this);
    Link_Menu->insertActions(before, {Publish_Item, Publish_Stop_Item});
    connect(Publish_Item, &QAction::triggered, this, &MqttTools::Publish_ItemClick);
    connect(Publish_Stop_Item, &QAction::triggered, this, &MqttTools::stopPublishing);
    // Queued, so failed() runs in this object's thread whichever thread the publisher emits from.
    connect(&publisher_, &MqttPublisher::failed, this, &MqttTools::failed, Qt::QueuedConnection);
    links.addStatusSource([this] { return publisher_.statusText(); });
    if (settings_)
        applySourceSecurity(loadMqttWindowSettings(*settings_), {});
    updateItems();
    // Unattended start (a kiosk, the measured runs): publish at once, without user or password.
    if (const QString at = qEnvironmentVariable("WAVEMONIX_MQTT_PUBLISH"); !at.isEmpty()) {
        MqttPublishSettings s;
        QString why = parseMqttAddress(at, s.broker);
        if (why.isEmpty()) {
            // QoS is 1 only when the variable is exactly 1; anything else, such as 2 or an unset
            // variable, gives 0.
            s.qos = qEnvironmentVariableIntValue("WAVEMONIX_MQTT_QOS") == 1 ? 1 : 0;
            // Only the exact lowercase word "json" selects JSON; every other value publishes raw
            // frames.
            s.payload = qEnvironmentVariable("WAVEMONIX_MQTT_PAYLOAD") == QLatin1String("json") ? MqttPayload::Json
                                                                                                : MqttPayload::Frames;
            why = publisher_.start(s);
        }
        // With no window to show it in yet, a bad address or start failure is only printed to
        // standard error.
        if (!why.isEmpty()) {
            std::fprintf(stderr, "wavemonix: WAVEMONIX_MQTT_PUBLISH: %s\n", qPrintable(why));
        } else {
            // The publisher is attached only after start() returned no error, matching the order
            // the menu path uses.
            state_.pipeline.attach(&publisher_);
            updateItems();
        }
    }
}

MqttTools::~MqttTools()
{
    // Detaching first stops the pipeline from handing frames to a publisher that is being stopped.
    state_.pipeline.detach(&publisher_);
    publisher_.stop();
}

void MqttTools::applySourceSecurity(const MqttWindowSettings& v, const QByteArray& password)
{
    MqttSecurity s;
    s.user = v.user;
    s.password = password;
    s.caFile = v.caFile;
    s.certFile = v.certFile;
    s.keyFile = v.keyFile;
    setMqttSourceSecurity(s);
}

// Does nothing while publishing, even if called directly rather than through the disabled menu
// item.
void MqttTools::Publish_ItemClick()
{
    if (publisher_.running())
        return;
    // Without a settings store the dialog opens with the struct defaults.
    const MqttWindowSettings kept = settings_ ? loadMqttWindowSettings(*settings_) : MqttWindowSettings{};
    MqttPublishDialog dialog(kept, parent_);
    // A set answer_ replaces the modal exec(), so the dialog can be filled in and accepted without
    // a user.
    const bool go = answer_ ? answer_(dialog) : dialog.exec() == QDialog::Accepted;
    if (!go)
        return;
    const MqttWindowSettings v = dialog.values();
    const QByteArray password = dialog.password();
    // The settings are saved as soon as the dialog is accepted, even if the address later turns
    // out to be invalid.
    if (settings_)
        saveMqttWindowSettings(*settings_, v);  // never the password
    applySourceSecurity(v, password);

    MqttPublishSettings s;
    QString why = parseMqttAddress(v.broker, s.broker, false);
    if (why.isEmpty()) {
        s.topic = v.topic;
        s.payload = v.payload;
        s.qos = v.qos;
        s.security = mqttSourceSecurity();
        why = publisher_.start(s);
    }
    // Any parse or start error goes to a message box when one is available, and the publisher
    // stays detached.
    if (!why.isEmpty()) {
        if (messages_)
            messages_->showMessageBox(why);
        return;
    }
    state_.pipeline.attach(&publisher_);
    updateItems();
}

void MqttTools::stopPublishing()
{
    state_.pipeline.detach(&publisher_);
    // Detached first so nothing new is queued, then whatever is already queued gets up to
    // kStopFlushMs to go out.
    publisher_.stop(kStopFlushMs);
    updateItems();
}

void MqttTools::failed(const QString& why)
{
    // A queued failure can arrive after the user has already stopped; in that case it is ignored
    // so that no second stop or message happens.
    if (!publisher_.running())
        return;
    stopPublishing();
    if (messages_)
        messages_->showMessageBox(QStringLiteral("MQTT 发布已停止：%1").arg(why));
}

void MqttTools::updateItems()
{
    // Exactly one of the two items is enabled at a time, depending on whether the publisher is
    // running.
    Publish_Item->setEnabled(!publisher_.running());
    Publish_Stop_Item->setEnabled(publisher_.running());
}

}  // namespace wmx
