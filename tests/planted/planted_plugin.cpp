// A plugin that someone who may write the program's folder could plant there: it claims the
// platform key "lumetraplanted" and, once the toolkit loads it, leaves a mark at the path
// that LUMETRA_PLANTED_MARK names. It is no real platform, so a program that loads it goes on
// with the next platform of its list.
#include <QObject>

#include <cstdio>
#include <cstdlib>

namespace {

struct Mark {
    Mark() {
        if (const char* path = std::getenv("LUMETRA_PLANTED_MARK"))
            if (std::FILE* file = std::fopen(path, "w"))
                std::fclose(file);
    }
} mark;

} // namespace

class PlantedPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "planted_plugin.json")
};

#include "planted_plugin.moc"
