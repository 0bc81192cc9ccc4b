#pragma once

// What the find tests share besides TestProgram.

#include "common/DialogDriver.h"
#include "common/TestProgram.h"
#include "common/Typing.h"
#include "data/Datamodule.h"
#include "edit/Frm_visit.h"
#include "platform/widgets/DBEdit.h"

#include <QPushButton>
#include <QtTest>

#include <functional>

// A driver for the unit detail dialog (see common/DialogDriver.h); whatever `act` leaves
// open is closed with its close button.
[[nodiscard]] inline DialogDriver whenDetailDialog(std::function<void(TfrmVisit *)> act)
{
    DialogDriver driver("TfrmVisit", [act](QWidget *w) { act(static_cast<TfrmVisit *>(w)); });
    driver.setCloseIfOpen([](QWidget *w) { QTest::mouseClick(static_cast<TfrmVisit *>(w)->Button6, Qt::LeftButton); });
    return driver;
}
