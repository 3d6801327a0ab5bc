#pragma once

// The test input window "规则测试": a prompt, the collapsible address panel
// "网址栏" with "采集源代码", and the text field "  内容栏". Modal.
//
// Usage: construct with the mode and prompt of the test, set a fetcher for
// "采集源代码" when the mode shows the address panel, exec(). Accepted:
// input() holds the text and the address. A fetch in progress shows the busy
// cursor; closing the window ends it (the owner stops the test on reject).

#include "engine/ruletest.h"

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class TFrm_ruletest;
}

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace qx {

class TFrm_ruletest final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_ruletest)

public:
    // `testUrl` is the test article address the modes prefill.
    TFrm_ruletest(
        TestInputMode mode, const QString& prompt, const QString& testUrl, QWidget* parent = nullptr);
    ~TFrm_ruletest() override;

    // Fetches an address into a page source; false when it failed.
    using Fetcher = std::function<bool(const QString& address, QString& source)>;
    void setFetcher(Fetcher fetcher) { m_fetcher = std::move(fetcher); }

    TestInput input() const;

    // Handlers, reachable for tests.
    void Btn_fetchClick();
    void Ed_urlExit(); // first line only, trimmed

    QLineEdit* urlEdit() const;
    QPlainTextEdit* textEdit() const;
    QPushButton* fetchButton() const;
    QPushButton* testButton() const;
    QPushButton* cancelButton() const;
    QToolButton* urlToggle() const;
    bool addressPanelShown() const;

signals:
    // Emitted when the window closes without "测试".
    void cancelled();

protected:
    void done(int result) override;

private:
    std::unique_ptr<Ui::TFrm_ruletest> m_ui;
    Fetcher m_fetcher;
    bool m_fetching = false;
};

} // namespace qx
