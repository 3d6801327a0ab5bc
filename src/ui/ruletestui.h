#pragma once

// The rule test as the collection rule editor calls it: one call per test
// button ("单击测试本规则"), the information window "信息窗" that shows the
// results, the test input window "规则测试", and the regular-expression
// tester of "测试工具".
//
// Usage: the editor saves the field being edited first (a test runs on the
// rule as stored), then calls RunCollectionRuleTest with the selected rule's
// id and the test of the button. Item, page and tidy-group tests name their
// target in RuleTestTarget; the tidy test also passes the grid's rows, which
// need not be saved. The call returns when the test has ended; the
// information window stays open until the user closes it. Closing it (or the
// test input window) during a test stops the test and its fetch.
// CloseRuleTestWindows belongs in the editor's close handler.
//
// While a test runs, the main window's controller (found among the editor's
// parents) counts as working, so the timer starts no plan meanwhile.
// User-interface thread only.

#include "engine/ruletest.h"

#include <QList>
#include <QString>

class QWidget;

namespace qx {

class DataModule;

// The test buttons of the collection rule editor, by tab and field.
enum class RuleTestKind {
    ListArea, // "列表设置" "列表区域规则"
    ListAnalysis, // "列表设置" "列表分析规则"
    ListAddresses, // "列表设置" "文章网址合成"
    DataItem, // "数据项" data item rule
    NextPageRule, // "采集页" "下级页面网址规则"
    NextPageAddress, // "采集页" "下级页面网址合成"
    PaginationArea, // "数据分页" "采集方式" "分页区域规则"
    PaginationLinks, // "数据分页" "采集方式" "分页分析规则"
    PaginationAddresses, // "数据分页" "采集方式" "分页网址合成"
    AddressDecomposition, // "数据分页" "逻辑方式" "当前网址分解"
    LogicPreview, // "数据分页" "逻辑方式" "分页网址合成"
    TidyGroup, // "数据整理" tidy group
};

struct RuleTestTarget {
    QString item; // DataItem: the selected data item's name
    QString page; // NextPageRule, NextPageAddress: the selected page's name
    QString group; // TidyGroup: the group's name
    QList<TidyPair> tidyRows; // TidyGroup: the grid's rows in order
};

void RunCollectionRuleTest(
    QWidget* editor, DataModule& dm, int ruleId, RuleTestKind kind, const RuleTestTarget& target = {});

// "测试工具": the regular-expression tester, modal.
void OpenRegexTester(QWidget* parent);

// Closes the information window (stopping a running test) and the input
// window.
void CloseRuleTestWindows();

} // namespace qx
