#include "workspace.hpp"

namespace {

Workspace defaultWorkspace{};
thread_local Workspace* currentWorkspace = &defaultWorkspace;

}  // namespace

constinit thread_local DumpOutput* currentOutput = &defaultWorkspace.output;

Workspace& Work() { return *currentWorkspace; }

WorkspaceScope::WorkspaceScope(Workspace& workspace) : before(currentWorkspace) {
    currentWorkspace = &workspace;
    currentOutput = &workspace.output;
}

WorkspaceScope::~WorkspaceScope() {
    currentWorkspace = before;
    currentOutput = &before->output;
}
