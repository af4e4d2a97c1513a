// The program's entry point and its static registration of top capsule and logical threads.
#include "capsule/rtmain.h"

#include "capsule/rtdiagnostics.h"

#include <atomic>
#include <vector>

namespace {

struct Program
{
    const RTActorClass& (*top)() = nullptr;
    std::vector<RTLogicalThread> threads;
};

Program& program()
{
    static auto* p = new Program; // never destroyed: exit() may run while controllers still work
    return *p;
}

std::atomic<RTRuntime*> gRuntime {nullptr};

} // namespace

RTMain::Registration::Registration(
    const RTActorClass& (*topClass)(), std::initializer_list<RTLogicalThread> threads)
{
    program().top = topClass;
    program().threads.assign(threads.begin(), threads.end());
}

RTRuntime* RTMain::runtime()
{
    return gRuntime.load();
}

int RTMain::entryPoint(int, char**)
{
    const Program& p = program();
    if (!p.top) {
        RTDiagnostics::write("capsule runtime: no top capsule class is registered\n");
        return 1;
    }
    RTRuntimeOptions options;
    options.threads = p.threads;
    // The program's runtime lives until the process ends; exit() from any transition must find it whole.
    auto* rt = new RTRuntime(std::move(options));
    gRuntime.store(rt);
    rt->start(p.top());
    return rt->runMain();
}
