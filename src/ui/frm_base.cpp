/*
 * Edits the base settings and writes them to two stores: the `base` row through loadbase and
 * SaveBaseSettings, and a few values of the ini file in the program directory. readSettings fills
 * every field when the window is built. The proxy choice enables or disables the address and login
 * fields through proxyModeChanged. Btn_okClick first checks the update address, then rewrites the
 * whole row from the fields, then writes the ini values and the desktop-session start entry.
 * User-agent presets bypass that path and are saved as soon as a preset button is pressed.
 */
#include "ui/frm_base.h"

#include "core/basesettings.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "core/planhealth.h"
#include "core/platform.h"
#include "engine/updatecheck.h"
#include "net/transfer.h"
#include "ui/messagebox.h"
#include "ui_frm_base.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace qx {
namespace {

// The one ini section that holds every value this window reads or writes in the ini file.
const QString kBaseSection = QStringLiteral("base");
const QString kDefaultFont = QStringLiteral("宋体");

// List rows of the proxy choice and the `isproxy` values they stand for; a
// stored 3 is the SOCKS5 row, as the transfers read it.
constexpr std::array<int, 4> kProxyModes{
    int(ProxyMode::None), int(ProxyMode::Http), int(ProxyMode::Socks5), int(ProxyMode::System)};

// Maps a stored `isproxy` value to its list row. Example: a stored 3 gives row 2 before the table
// is searched. Any value found in kProxyModes gives its index. Any other value falls back to row
// 0, the None row.
int proxyRow(int isproxy)
{
    if (isproxy == 3)
        return 2;
    for (int i = 0; i < int(kProxyModes.size()); ++i)
        if (kProxyModes[size_t(i)] == isproxy)
            return i;
    return 0;
}

// The file name is appended directly to programDir(); no separator is added here.
QString iniPath(const DataModule& dm)
{
    return dm.programDir() + QStringLiteral("Quorvix.ini");
}

} // namespace

// Finds a preset by exact, case-sensitive caption. An unknown caption, including "本机IE", gives an
// empty string, which presetClick treats as nothing to apply.
QString UserAgentPreset(const QString& caption)
{
    static const std::pair<const char*, const char*> presets[] = {
        {"Chrome",
            "Mozilla/5.0 (Windows NT 5.2) AppleWebKit/534.30 (KHTML, like Gecko) Chrome/12.0.742.122 "
            "Safari/534.30"},
        {"Firefox", "Mozilla/5.0 (Windows NT 5.1; rv:5.0) Gecko/20100101 Firefox/5.0"},
        {"Opera", "Opera/9.80 (Windows NT 5.1; U; zh-cn) Presto/2.9.168 Version/11.50"},
        {"Android",
            "Mozilla/5.0 (Linux; Android 4.1.1; Nexus 7 Build/JRO03S) AppleWebKit/535.19 (KHTML, like Gecko) "
            "Chrome/18.0.1025.166 Safari/535.19"},
        {"IPhone",
            "Mozilla/5.0 (iPhone; CPU iPhone OS 6_0 like Mac OS X) AppleWebKit/536.26 (KHTML, like Gecko) "
            "Version/6.0 Mobile/10A403 Safari/8536.25"},
        {"WP",
            "Mozilla/5.0 (compatible; MSIE 9.0; Windows Phone OS 7.5; Trident/5.0; IEMobile/9.0; NOKIA; "
            "Lumia "
            "920)"},
        {"IPad",
            "Mozilla/5.0 (iPad; U; CPU OS 4_3_3 like Mac OS X; zh-cn) AppleWebKit/533.17.9 (KHTML, like "
            "Gecko) "
            "Mobile/8J2 "},
    };
    for (const auto& [name, text] : presets)
        if (caption == QLatin1String(name))
            return QString::fromLatin1(text);
    return {};
}

Tfrm_base::Tfrm_base(DataModule& dm, QWidget* parent)
    : QDialog(parent)
    , m_dm(dm)
    , ui(std::make_unique<Ui::Tfrm_base>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->tabs->setCurrentIndex(0);
    // Tab moves the focus out of the two plain-text fields instead of typing a tab character into
    // them.
    ui->mem_Trojancode->setTabChangesFocus(true);
    ui->mem_userAgent->setTabChangesFocus(true);

    connect(ui->cmb_isproxy, &QComboBox::currentIndexChanged, this, &Tfrm_base::proxyModeChanged);
    for (QPushButton* b : {ui->btn_ua_chrome, ui->btn_ua_firefox, ui->btn_ua_opera, ui->btn_ua_ie,
             ui->btn_ua_android, ui->btn_ua_iphone, ui->btn_ua_wp, ui->btn_ua_ipad}) {
        // Each button passes its own caption, read at click time, so the preset it applies follows
        // the text the form gives the button.
        connect(b, &QPushButton::clicked, this, [this, b] { presetClick(b->text()); });
    }
    // Only the sample label's family changes; its size and style stay as the form sets them.
    connect(ui->lst_font, &QListWidget::currentTextChanged, this, [this](const QString& family) {
        QFont f = ui->lbl_fontsample->font();
        f.setFamily(family);
        ui->lbl_fontsample->setFont(f);
    });
    connect(ui->btn_ok, &QPushButton::clicked, this, &Tfrm_base::Btn_okClick);
    connect(ui->btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    ui->btn_ok->setDefault(true);

    // Runs after the connections so that filling the combo and the font list already updates the
    // proxy fields and the font sample.
    readSettings();
}

Tfrm_base::~Tfrm_base() = default;

QTabWidget* Tfrm_base::tabs() const
{
    return ui->tabs;
}

void Tfrm_base::readSettings()
{
    // A row that cannot be read leaves the defaults in the fields.
    TRDATABASE b;
    loadbase(m_dm, b);
    ui->chk_isloginrun->setChecked(b.isloginrun);
    ui->chk_ismini->setChecked(b.ismini);
    ui->chk_isauto->setChecked(b.isauto);
    ui->chk_autoupdate->setChecked(b.autoupdate);
    ui->chk_istrimrule->setChecked(b.istrimrule);
    ui->chk_allowbadcert->setChecked(b.allowbadcert);
    ui->spn_delaytime->setValue(b.delaytime);
    ui->spn_readtimeout->setValue(b.readtimeout);
    // The spin box shows one less than the stored value, and Btn_okClick adds it back. Example: a
    // stored 3 shows as 2 and is saved as 3 again.
    ui->spn_trymax->setValue(b.trymax - 1);
    ui->spn_totaltimeout->setValue(b.totaltimeout);
    ui->spn_maxdownsize->setValue(b.maxdownsize);
    ui->cmb_isproxy->setCurrentIndex(proxyRow(b.isproxy));
    ui->chk_proxyget->setChecked(b.proxyget);
    ui->edt_proxyURL->setText(b.proxyURL);
    ui->spn_proxyport->setValue(b.proxyport);
    ui->edt_proxyuser->setText(b.proxyuser);
    ui->edt_proxypwd->setText(b.proxypwd);
    ui->mem_Trojancode->setPlainText(b.Trojancode);
    ui->mem_userAgent->setPlainText(b.userAgent);
    ui->edt_acceptlan->setText(b.acceptlan);
    // Called explicitly because setCurrentIndex emits no signal when the row stays 0, which would
    // leave the proxy fields in the form's initial state.
    proxyModeChanged();

    const IniFile ini(iniPath(m_dm));
    ui->spn_accerr->setValue(ini.readInteger(kBaseSection, QStringLiteral("accerr"), 0));
    ui->spn_reboot->setValue(ini.readInteger(kBaseSection, QStringLiteral("reboot"), 0));
    // The stale-days value comes through StaleDays, not from the ini section directly, although
    // Btn_okClick writes it into that section.
    ui->spn_staledays->setValue(StaleDays(m_dm.programDir()));
    ui->edt_updateurl->setText(ini.readString(kBaseSection, QString::fromLatin1(kUpdateUrlKey)));

    const QString font = ini.readString(kBaseSection, QStringLiteral("datafont"), kDefaultFont);
    QStringList families = QFontDatabase::families();
    // A stored family that is not installed is put at the top of the list, so it is still selected
    // and written back unchanged on OK.
    if (!families.contains(font))
        families.prepend(font);
    ui->lst_font->addItems(families);
    const QList<QListWidgetItem*> current = ui->lst_font->findItems(font, Qt::MatchExactly);
    if (!current.isEmpty())
        ui->lst_font->setCurrentItem(current.first());
}

// An empty combo reports index -1, which std::max turns into row 0, the None mode.
void Tfrm_base::proxyModeChanged()
{
    // Only the two proxies of their own use the address and the login; the
    // system proxy brings its own.
    const int mode = kProxyModes[size_t(std::max(0, ui->cmb_isproxy->currentIndex()))];
    const bool own = mode == int(ProxyMode::Http) || mode == int(ProxyMode::Socks5);
    const std::initializer_list<QWidget*> fields{ui->edt_proxyURL, ui->spn_proxyport, ui->edt_proxyuser,
        ui->edt_proxypwd, ui->lbl_proxyURL, ui->lbl_proxyport, ui->lbl_proxyuser, ui->lbl_proxypwd};
    for (QWidget* w : fields)
        w->setEnabled(own);
    // Fetching through the proxy can be toggled for any mode except None, including the system
    // proxy.
    ui->chk_proxyget->setEnabled(mode != int(ProxyMode::None));
}

void Tfrm_base::presetClick(const QString& caption)
{
    const QString text = caption == QStringLiteral("本机IE") ? BrowserUserAgent() : UserAgentPreset(caption);
    if (text.isEmpty())
        return;
    ui->mem_userAgent->setPlainText(text);
    // Saved straight away, so Cancel does not take a pressed preset back.
    SaveUserAgent(m_dm, text);
}

void Tfrm_base::Btn_okClick()
{
    // Checked before anything is saved, so that a refused address leaves
    // every setting as it was and the window open for the correction.
    const QString updateUrl = ui->edt_updateurl->text().trimmed();
    // An empty address is allowed and is stored as empty; only a non-empty address must pass
    // IsUpdateServiceAddress.
    if (!updateUrl.isEmpty() && !IsUpdateServiceAddress(updateUrl)) {
        ui->tabs->setCurrentWidget(ui->tab_work);
        ui->edt_updateurl->setFocus();
        MessageBox::information(this, QStringLiteral("升级服务地址必须以https://开头，请修改或留空"));
        return;
    }
    TRDATABASE b;
    // Reloading the row first keeps the columns that have no field on this form at their stored
    // values, because the whole row is saved.
    loadbase(m_dm, b);
    b.isloginrun = ui->chk_isloginrun->isChecked();
    b.ismini = ui->chk_ismini->isChecked();
    b.isauto = ui->chk_isauto->isChecked();
    b.autoupdate = ui->chk_autoupdate->isChecked();
    b.istrimrule = ui->chk_istrimrule->isChecked();
    b.allowbadcert = ui->chk_allowbadcert->isChecked();
    b.delaytime = ui->spn_delaytime->value();
    b.readtimeout = ui->spn_readtimeout->value();
    b.trymax = ui->spn_trymax->value() + 1;
    b.totaltimeout = ui->spn_totaltimeout->value();
    b.maxdownsize = ui->spn_maxdownsize->value();
    // Saves the mode of the selected row, so a value read as 3 is written back as the table's
    // SOCKS5 value.
    b.isproxy = kProxyModes[size_t(std::max(0, ui->cmb_isproxy->currentIndex()))];
    b.proxyget = ui->chk_proxyget->isChecked();
    b.proxyURL = ui->edt_proxyURL->text().trimmed();
    b.proxyport = ui->spn_proxyport->value();
    b.proxyuser = ui->edt_proxyuser->text();
    b.proxypwd = ui->edt_proxypwd->text();
    b.Trojancode = ui->mem_Trojancode->toPlainText();
    b.userAgent = ui->mem_userAgent->toPlainText().trimmed();
    b.acceptlan = ui->edt_acceptlan->text().trimmed();
    // On failure the window stays open with the edits, and nothing is written to the ini file.
    if (!SaveBaseSettings(m_dm, b)) {
        MessageBox::information(this, QStringLiteral("保存基本设置失败"));
        return;
    }

    // Ini write errors are not worth stopping for: the row is saved.
    IniFile ini(iniPath(m_dm));
    ini.writeInteger(kBaseSection, QStringLiteral("accerr"), ui->spn_accerr->value());
    ini.writeInteger(kBaseSection, QStringLiteral("reboot"), ui->spn_reboot->value());
    ini.writeInteger(kBaseSection, QStringLiteral("staledays"), ui->spn_staledays->value());
    ini.writeString(kBaseSection, QString::fromLatin1(kUpdateUrlKey), updateUrl);
    // The font is only written when a list row is current; otherwise the stored family is kept.
    if (const QListWidgetItem* font = ui->lst_font->currentItem())
        ini.writeString(kBaseSection, QStringLiteral("datafont"), font->text());

    // A failure here is only reported; the settings are already saved and the window still closes.
    if (!SetStartWithSystem(b.isloginrun, QCoreApplication::applicationFilePath(), {}))
        MessageBox::information(
            this, QStringLiteral("无法更改开机自动运行的设置：桌面会话的自启动目录不可写"));
    accept();
}

} // namespace qx
