#include "app/form1.h"

namespace lumetra {

void TForm1::SaveDataButtonClick(QObject*) {}
void TForm1::LoadDataButtonClick(QObject*) {}

} // namespace lumetra
