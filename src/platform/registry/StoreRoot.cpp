#include "platform/registry/StoreRoot.h"

#include "platform/process/HomeFolder.h"

#include <cstdlib>

namespace Registry::StoreRoot {

namespace {

constexpr char kStoreFolder[] = "brindle-registry";
constexpr char kMachineRootFolder[] = "/etc/brindle-registry";
constexpr char kMachineRootVariable[] = "TQ_MACHINE_REGISTRY";

std::string userRoot()
{
    const std::string base = configHomeFolder();
    if (base.empty())
        return {};
    return (base == "/" ? std::string() : base) + "/" + kStoreFolder;
}

// The machine-wide store: one system folder for every user, moved by the environment
// variable only where a test or a staged installation asks for it.
std::string machineRoot()
{
    const char* moved = std::getenv(kMachineRootVariable);
    if (moved != nullptr && moved[0] == '/')
        return withoutTrailingSlashes(moved);
    return kMachineRootFolder;
}

}  // namespace

std::string folder(Hive hive)
{
    return hive == Hive::LocalMachine ? machineRoot() : userRoot();
}

std::string hiveFolder(Hive hive)
{
    const std::string root = folder(hive);
    if (root.empty())
        return {};
    return root + (hive == Hive::LocalMachine ? "/HKEY_LOCAL_MACHINE" : "/HKEY_CURRENT_USER");
}

}  // namespace Registry::StoreRoot
