// The capsule runtime: everything a capsule program includes.
//
// How to write a capsule (a short, complete example; the tests hold more):
//
//     // A protocol: the base side receives "in" and sends "out".
//     const RTProtocolClass PingPong {"PingPong", {{"ping", RTType_int32_t}}, {{"pong", RTType_int32_t}}};
//
//     class Ponger : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTProtocol port {this, "port", PingPong.base()};
//
//     private:
//         void answer() { port.send("pong", *getMsg()->dataAs<int32_t>() + 1); }
//     };
//
//     class Pinger : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTProtocol port {this, "port", PingPong.conjugate(), {.notify = true}};
//         RTTiming timer {this, "timer"};
//         RTLog log {this};
//
//     private:
//         void start() { port.send("ping", 1); }
//         bool done() const { return *getMsg()->dataAs<int32_t>() >= 10; }
//         void again() { port.send("ping", *getMsg()->dataAs<int32_t>()); }
//         void finish() { log.log("done"); _id = timer.informIn(RTTimespec(1, 0)); }
//         RTTimerId _id;
//     };
//
//     class Top : public RTActor
//     {
//     public:
//         static const RTActorClass& rtClass();
//         RTRole pinger {this, "pinger", &Pinger::rtClass, RTRole::Fixed};
//         RTRole ponger {this, "ponger", &Ponger::rtClass, RTRole::Optional};
//         RTFrame frame {this};
//
//     private:
//         void init() { frame.incarnate(ponger, Ponger::rtClass(), {.thread = "Worker"}); }
//     };
//
//     const RTActorClass& Ponger::rtClass()
//     {
//         using C = Ponger;
//         static const RTActorClass& cls = RTActorClass::define<C>("Ponger")
//             .transitions({{"TOP", "port", "ping", &C::answer, rtStay}})
//             .build();
//         return cls;
//     }
//
//     const RTActorClass& Pinger::rtClass()
//     {
//         using C = Pinger;
//         static const RTActorClass& cls = RTActorClass::define<C>("Pinger")
//             .states({"WaitBoundS", {"RunningS", {"PingingS", "DoneS"}}})
//             .initial("TOP", nullptr, "WaitBoundS")
//             .transitions({
//                 {"WaitBoundS", "port", "rtBound", &C::start, "RunningS/PingingS"},
//                 {"PingingS", "port", "pong", &C::done, &C::finish, "DoneS"},
//                 {"PingingS", "port", "pong", &C::again, rtStay},
//                 {"DoneS", "timer", "timeout", nullptr, rtHistory("RunningS")},
//             })
//             .build();
//         return cls;
//     }
//
//     const RTActorClass& Top::rtClass()
//     {
//         using C = Top;
//         static const RTActorClass& cls = RTActorClass::define<C>("Top")
//             .states({"S1"})
//             .initial("TOP", &C::init, "S1")
//             .connectors({{"pinger.port", "ponger.port"}})
//             .build();
//         return cls;
//     }
//
// The program: static const RTMain::Registration reg {&Top::rtClass, {{"Worker", 20000, 1}}};
// and main returns RTMain::entryPoint(argc, argv). A test makes an RTRuntime on an RTVirtualClock instead.
#pragma once

#include "capsule/rtactor.h"
#include "capsule/rtactorclass.h"
#include "capsule/rtactorid.h"
#include "capsule/rtclock.h"
#include "capsule/rtcontroller.h"
#include "capsule/rtdiagnostics.h"
#include "capsule/rtframe.h"
#include "capsule/rtlog.h"
#include "capsule/rtmain.h"
#include "capsule/rtmessage.h"
#include "capsule/rtprotocol.h"
#include "capsule/rtprotocoldescriptor.h"
#include "capsule/rtrole.h"
#include "capsule/rtruntime.h"
#include "capsule/rtthread.h"
#include "capsule/rttiming.h"
#include "capsule/rttimespec.h"
#include "capsule/rttypedescriptor.h"
