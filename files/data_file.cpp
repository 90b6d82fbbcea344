// "Save data" and "Load data": the plotted readings in data.csv, one decimal line each.
#include "app/form1.h"

#include "platform/chart/chart.h"
#include "platform/int_conv.h"
#include "platform/label.h"
#include "platform/text_file.h"

namespace lumetra {

namespace {
const std::string DataFileName = "data.csv";
} // namespace

void TForm1::SaveDataButtonClick(QObject*) {
    // The old file is replaced only once every reading has been written.
    platform::TextFileWriter file(DataFileName);
    const std::int32_t* values = Series1->data();
    for (std::size_t i = 0, n = Series1->count(); i < n; ++i) {
        file.writeInt64(values[i]);
        file.writeLineEnd();
    }
    file.close();
}

void TForm1::LoadDataButtonClick(QObject*) {
    ClearButtonClick(this);
    PlotState& s = State;
    {
        platform::TextFileReader file(DataFileName);
        std::string_view line;
        while (file.nextLine(line)) {
            const std::optional<std::int32_t> value = platform::tryStrToInt(line);
            s.CurValue = value ? *value : platform::strToInt(line); // throws for a bad line
            s.account(s.CurValue);
            Series1->add(s.CurValue);
            ++s.SampleNo;
        }
        file.close();
    }
    if (s.SampleNo == 0) {
        s.SampleNo = 1;
        s.MinValue = 0;
    }
    maxLabel->setCaption(maxCaption(s));
    minLabel->setCaption(minCaption(s));
    avgLabel->setCaption(avgCaption(s));
    PLabel->setCaption(QString::number(s.CurValue));
    if (s.SampleNo >= 600)
        showNewestWindow();
}

} // namespace lumetra
