#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <map>

namespace tmk::screens {

// One picture for the eye: a widget made afresh for each palette.
using Make = std::function<QWidget*()>;

// Every scene by name; each area's scene file adds its own through a `Register` at file scope.
std::map<QString, Make>& all();

struct Register {
    Register(const QString& name, Make make) { all().emplace(name, std::move(make)); }
};

} // namespace tmk::screens
