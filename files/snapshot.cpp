#include "app/form1.h"

namespace lumetra {

void TForm1::ImgButtonClick(QObject*) {}

} // namespace lumetra
