/*
 * Turns the trigger submenu, the modal settings dialog and drags of the chart's level line into
 * TriggerSettings. Each handler copies the current settings from TriggerFeed, changes one part and
 * hands the whole back through applySettings. TriggerFeed owns the settings and the Trigger and
 * calls back through its changed hook; stateChanged then re-checks the menu items, enables
 * re-arming and sends a TriggerMarker to the chart. levelChosen_ records whether the user set a
 * level by dialog or drag, which decides whether switching the trigger on keeps that level or
 * recentres it.
 */
#include "measure/TriggerControls.h"

#include "display/ChartWidget.h"

#include <QActionGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace wmx {

namespace {

// Short type word for the chart tag; the empty string after the switch is reached only for a value
// outside the three enumerators.
QString typeText(TriggerType t)
{
    switch (t) {
    case TriggerType::Rising:
        return QStringLiteral("上升");
    case TriggerType::Falling:
        return QStringLiteral("下降");
    case TriggerType::Level:
        return QStringLiteral("电平");
    }
    return {};
}

// Up to six significant digits, switching to exponent form where that is shorter: 1.23456789 gives
// "1.23457".
QString levelText(double v)
{
    return QString::number(v, 'g', 6);
}

}  // namespace

TTrigger_Form::TTrigger_Form(QWidget* parent) : QDialog(parent)
{
    setObjectName("Trigger_Form");
    setWindowTitle(QStringLiteral("触发设置"));
    Channel_Box = new QComboBox(this);
    // Channel item k stands for channel index k and is shown as CH(k+1), so load and settings use
    // the combo index directly as the stored channel.
    for (int k = 1; k <= kChannels; ++k)
        Channel_Box->addItem(QStringLiteral("CH%1").arg(k));
    Type_Box = new QComboBox(this);
    // The items follow TriggerType's order Rising, Falling, Level, so the enum is cast straight to
    // and from a combo index.
    Type_Box->addItems({QStringLiteral("边沿触发(上升)"), QStringLiteral("边沿触发(下降)"), QStringLiteral("电平触发")});
    Level_Edit = new QDoubleSpinBox(this);
    // The level may take either sign up to 1e12 with six decimals; the hysteresis box below cannot
    // go negative.
    Level_Edit->setRange(-1e12, 1e12);
    Level_Edit->setDecimals(6);
    Position_Edit = new QSpinBox(this);
    Position_Edit->setRange(0, 100);
    Position_Edit->setSuffix(QStringLiteral(" %"));
    Hysteresis_Edit = new QDoubleSpinBox(this);
    Hysteresis_Edit->setRange(0, 1e12);
    Hysteresis_Edit->setDecimals(6);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("触发通道"), Channel_Box);
    form->addRow(QStringLiteral("触发方式"), Type_Box);
    form->addRow(QStringLiteral("触发电平"), Level_Edit);
    form->addRow(QStringLiteral("触发位置"), Position_Edit);
    form->addRow(QStringLiteral("迟滞"), Hysteresis_Edit);
    auto* buttons = new QDialogButtonBox(this);
    OK_Button = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    Cancel_Button = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // The button box's accept and reject end exec() with Accepted or Rejected, which
    // Trigger_Setup_ItemClick tests.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(buttons);
}

void TTrigger_Form::load(const TriggerSettings& s)
{
    // Spin boxes clamp values outside their ranges, so a stored value beyond them shows at the
    // nearest limit.
    Channel_Box->setCurrentIndex(s.channel);
    Type_Box->setCurrentIndex(int(s.type));
    Level_Edit->setValue(s.level);
    Position_Edit->setValue(s.positionPercent);
    Hysteresis_Edit->setValue(s.hysteresis);
}

// Copies the five dialog values over base and returns it, so the mode and anything else the dialog
// has no control for stay as they were in base.
TriggerSettings TTrigger_Form::settings(TriggerSettings base) const
{
    base.channel = Channel_Box->currentIndex();
    base.type = TriggerType(Type_Box->currentIndex());
    base.level = Level_Edit->value();
    base.positionPercent = Position_Edit->value();
    base.hysteresis = Hysteresis_Edit->value();
    return base;
}

TriggerControls::TriggerControls(LiveModel& model, ChartWidget* chart, QMenu* Trigger_Menu, QWidget* parent)
    : QObject(parent), model_(model), Chart1(chart), feed_(std::make_unique<TriggerFeed>(model))
{
    // The dialog is parented to the widget rather than to this QObject, so that widget owns it.
    form_ = new TTrigger_Form(parent);
    QMenu* m = Trigger_Menu;
    // Adds one action to the submenu and gives it an object name, so each item can be found by
    // name.
    auto item = [m](const char* name, const QString& caption, bool checkable) {
        QAction* a = m->addAction(caption);
        a->setObjectName(name);
        a->setCheckable(checkable);
        return a;
    };
    Trigger_Setup_Item = item("Trigger_Setup_Item", QStringLiteral("触发设置…"), false);
    m->addSeparator();
    Trigger_Off_Item = item("Trigger_Off_Item", QStringLiteral("关闭"), true);
    Trigger_Auto_Item = item("Trigger_Auto_Item", QStringLiteral("自动"), true);
    Trigger_Normal_Item = item("Trigger_Normal_Item", QStringLiteral("正常"), true);
    Trigger_Single_Item = item("Trigger_Single_Item", QStringLiteral("单次"), true);
    Trigger_Rearm_Item = item("Trigger_Rearm_Item", QStringLiteral("重新准备"), false);
    m->addSeparator();
    Trigger_Rising_Item = item("Trigger_Rising_Item", QStringLiteral("边沿触发(上升)"), true);
    Trigger_Falling_Item = item("Trigger_Falling_Item", QStringLiteral("边沿触发(下降)"), true);
    Trigger_Level_Item = item("Trigger_Level_Item", QStringLiteral("电平触发"), true);
    Trigger_Channel_Menu = m->addMenu(QStringLiteral("触发通道"));
    Trigger_Channel_Menu->setObjectName("Trigger_Channel_Menu");

    // A QActionGroup is exclusive by default, so checking one mode, type or channel item unchecks
    // the others of its group.
    auto* modes = new QActionGroup(this);
    const std::pair<QAction*, TriggerMode> modeItems[] = {{Trigger_Off_Item, TriggerMode::Off},
                                                          {Trigger_Auto_Item, TriggerMode::Auto},
                                                          {Trigger_Normal_Item, TriggerMode::Normal},
                                                          {Trigger_Single_Item, TriggerMode::Single}};
    for (const auto& [a, mode] : modeItems) {
        modes->addAction(a);
        // The binding is copied into a named capture because a structured binding cannot be
        // captured by a lambda before C++20.
        connect(a, &QAction::triggered, this, [this, mode = mode] { Trigger_Mode_ItemClick(mode); });
    }
    auto* types = new QActionGroup(this);
    const std::pair<QAction*, TriggerType> typeItems[] = {{Trigger_Rising_Item, TriggerType::Rising},
                                                          {Trigger_Falling_Item, TriggerType::Falling},
                                                          {Trigger_Level_Item, TriggerType::Level}};
    for (const auto& [a, type] : typeItems) {
        types->addAction(a);
        connect(a, &QAction::triggered, this, [this, type = type] { Trigger_Type_ItemClick(type); });
    }
    auto* channels = new QActionGroup(this);
    for (int k = 0; k < kChannels; ++k) {
        QAction* a = Trigger_Channel_Menu->addAction(QStringLiteral("CH%1").arg(k + 1));
        a->setObjectName(QStringLiteral("Trigger_Channel_Item%1").arg(k + 1));
        a->setCheckable(true);
        channels->addAction(a);
        // Items pass 1-based numbers matching their CH labels; Trigger_Channel_ItemClick subtracts
        // one.
        connect(a, &QAction::triggered, this, [this, k] { Trigger_Channel_ItemClick(k + 1); });
        Trigger_Channel_Item[std::size_t(k)] = a;
    }
    connect(Trigger_Setup_Item, &QAction::triggered, this, &TriggerControls::Trigger_Setup_ItemClick);
    connect(Trigger_Rearm_Item, &QAction::triggered, this, &TriggerControls::Trigger_Rearm_ItemClick);
    connect(Chart1, &ChartWidget::triggerLevelDragged, this, &TriggerControls::Chart1TriggerLevelDrag);
    // From here on each change in the feed refreshes the menu and marker; the direct call below
    // makes the first picture match the initial settings.
    feed_->changed = [this] { stateChanged(); };
    stateChanged();
}

TriggerControls::~TriggerControls() = default;

void TriggerControls::applySettings(const TriggerSettings& s)
{
    feed_->setSettings(s);
}

void TriggerControls::Trigger_Setup_ItemClick()
{
    // The dialog is refilled from the current settings each time, so edits made before a cancel
    // are not carried into the next opening.
    form_->load(settings());
    if (form_->exec() == QDialog::Accepted) {
        levelChosen_ = true;
        // Accepting counts as choosing a level even when it was left unchanged; passing settings()
        // as base keeps the mode.
        applySettings(form_->settings(settings()));
    }
}

void TriggerControls::Trigger_Mode_ItemClick(TriggerMode mode)
{
    TriggerSettings s = settings();
    // Only a switch from Off to a running mode may move the level; moving between Auto, Normal and
    // Single keeps it.
    if (s.mode == TriggerMode::Off && mode != TriggerMode::Off) {
        // a first level, or one off the visible range, starts in the middle of what is shown
        const AxisView v = Chart1->leftView();
        // The min/max pair accepts an axis whose lo is above hi, and a NaN level fails both
        // comparisons and is recentred. Example: with a view of -5 to 5 a chosen level of 8
        // becomes 0, while a chosen 3 stays.
        if (!levelChosen_ || !(s.level >= std::min(v.lo, v.hi) && s.level <= std::max(v.lo, v.hi)))
            s.level = (v.lo + v.hi) / 2;
    }
    s.mode = mode;
    applySettings(s);
}

void TriggerControls::Trigger_Rearm_ItemClick()
{
    // Re-arming is left wholly to the feed; its changed hook then updates the menu and marker.
    feed_->rearm();
}

void TriggerControls::Trigger_Type_ItemClick(TriggerType type)
{
    TriggerSettings s = settings();
    s.type = type;
    applySettings(s);
}

void TriggerControls::Trigger_Channel_ItemClick(int channel)
{
    TriggerSettings s = settings();
    // Menu numbers are 1-based, stored channels 0-based: CH3 is stored as 2.
    s.channel = channel - 1;
    applySettings(s);
}

void TriggerControls::Chart1TriggerLevelDrag(double level, bool)
{
    // Every drag step is applied at once, whatever the finished flag says; a non-finite level from
    // the chart is dropped so the settings never take it.
    if (!std::isfinite(level))
        return;
    TriggerSettings s = settings();
    s.level = level;
    levelChosen_ = true;
    applySettings(s);
}

QString TriggerControls::stateText() const
{
    const TriggerSettings& s = settings();
    QString state;
    // Off returns an empty tag before any text is built, so an inactive marker carries no label.
    switch (trigger().state()) {
    case Trigger::State::Off:
        return QString();
    case Trigger::State::Waiting:
        state = QStringLiteral("等待");
        break;
    case Trigger::State::FreeRunning:
        state = QStringLiteral("自动");
        break;
    case Trigger::State::Triggered:
        state = QStringLiteral("已触发");
        break;
    case Trigger::State::Stopped:
        state = QStringLiteral("停止");
        break;
    }
    // The tag reads T, the 1-based channel, the type word, the level and the state word separated
    // by spaces; channel index 0 at level 1.5 gives "T CH1 … 1.5 …".
    return QStringLiteral("T CH%1 %2 %3 %4").arg(s.channel + 1).arg(typeText(s.type), levelText(s.level), state);
}

void TriggerControls::stateChanged()
{
    const TriggerSettings& s = settings();
    QAction* modeItem[] = {Trigger_Off_Item, Trigger_Auto_Item, Trigger_Normal_Item, Trigger_Single_Item};
    // The item arrays are indexed by the enum values, so their order must follow TriggerMode (Off,
    // Auto, Normal, Single) and TriggerType (Rising, Falling, Level), and the stored channel must
    // stay within 0 to kChannels-1.
    modeItem[int(s.mode)]->setChecked(true);
    QAction* typeItem[] = {Trigger_Rising_Item, Trigger_Falling_Item, Trigger_Level_Item};
    typeItem[int(s.type)]->setChecked(true);
    Trigger_Channel_Item[std::size_t(s.channel)]->setChecked(true);
    // Re-arming means something only in Single mode, so the item is enabled there alone.
    Trigger_Rearm_Item->setEnabled(s.mode == TriggerMode::Single);

    TriggerMarker m;
    m.active = s.mode != TriggerMode::Off;
    m.level = s.level;
    // The marker takes the trace colour of the trigger channel.
    m.colour = ChartWidget::traceColours()[std::size_t(s.channel)];
    m.tag = stateText();
    const auto& page = trigger().page();
    // The trigger point is drawn only while the trigger is on, a captured page exists and the
    // model holds the horizontal view; its x is that page's trigger position.
    m.pointShown = m.active && page && model_.horizontalHeld();
    if (m.pointShown)
        m.point = double(page->trigger);
    Chart1->setTriggerMarker(m);
}

}  // namespace wmx
