#pragma once

// Answers the next lock prompt the way a user would: the prompt must be the
// one-line input window asking for the lock password with the typing
// hidden; `text` is typed and "确定" pressed, nothing cancels it. A prompt
// that is not that window fails the test and is cancelled.

#include "ui/frm_input.h"
#include "ui/modaldriver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace qx::test {

inline void AnswerLockPrompt(std::optional<QString> text)
{
    QueueModalDriver([text](QDialog& d) -> int {
        auto* input = qobject_cast<Tfrm_input*>(&d);
        auto* prompt = d.findChild<QLabel*>(QStringLiteral("lbl_prompt"));
        auto* field = d.findChild<QLineEdit*>(QStringLiteral("edt_line"));
        auto* ok = d.findChild<QPushButton*>(QStringLiteral("btn_ok"));
        EXPECT_TRUE(input && prompt && field && ok) << "the lock prompt is not the input window";
        if (!input || !prompt || !field || !ok)
            return QDialog::Rejected;
        EXPECT_EQ(d.windowTitle(), QStringLiteral("输入窗"));
        EXPECT_EQ(input->mode(), 1);
        EXPECT_EQ(prompt->text(), QStringLiteral("请输入锁定密码："));
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        EXPECT_EQ(field->maxLength(), 50);
        EXPECT_TRUE(field->isVisibleTo(&d));
        if (!text)
            return QDialog::Rejected;
        field->setText(*text);
        ok->click();
        return d.result();
    });
}

} // namespace qx::test
