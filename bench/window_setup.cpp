/*
 * Copies four directories one after another and switches the resource root only after the last
 * copy has succeeded.
 */
#include "window_setup.h"

#include "records/resources.h"

bool use_resource_copy(const QString& app_dir, const QString& resources) {
    for (const char* name : {"database", "style", "help", "icons"})
        if (!copy_tree(app_dir + QLatin1Char('/') + QLatin1String(name),
                       resources + QLatin1Char('/') + QLatin1String(name)))
            return false;
    set_resource_root(resources);
    return true;
}
