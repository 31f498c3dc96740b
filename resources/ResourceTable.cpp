/*
 * Looks resources up by type and name in two tables, first the one given to setTestResources and
 * then the embedded one. forEachMatch walks both tables in that order and stops once its visitor
 * returns false. findResource therefore keeps the first match, so a test resource hides an
 * embedded one of the same type and name, while findResources gathers every match.
 */
#include "resources/ResourceTable.h"

#include <string>

namespace tavo::resources {
namespace {

// Only a view: the caller of setTestResources must keep the array alive while lookups can run. It
// starts empty, so it matches nothing.
std::span<const Resource> testResources;

template <typename Visit>
void forEachMatch(std::string_view type, std::string_view name, Visit visit) {
    for (std::span<const Resource> table : {testResources, embeddedResources()}) {
        for (const Resource& resource : table) {
            if (resource.type == type && resource.name == name && !visit(resource)) {
                return;
            }
        }
    }
}

}  // namespace

const Resource* findResource(std::string_view type, std::string_view name) {
    const Resource* found = nullptr;
    forEachMatch(type, name, [&](const Resource& resource) {
        found = &resource;
        return false;
    });
    return found;
}

// The id is matched as its decimal text, so id 42 finds the resource named "42".
const Resource* findResource(std::string_view type, int id) { return findResource(type, std::to_string(id)); }

std::vector<const Resource*> findResources(std::string_view type, std::string_view name) {
    std::vector<const Resource*> found;
    forEachMatch(type, name, [&](const Resource& resource) {
        found.push_back(&resource);
        return true;
    });
    return found;
}

void setTestResources(std::span<const Resource> resources) { testResources = resources; }

}  // namespace tavo::resources
