/*
 * Starts a pthread with a caller-chosen stack size, blocks until it ends, and carries an exception
 * thrown by the work back to the calling thread.
 */
#include "SmallStack.hpp"

#include <pthread.h>

#include <exception>
#include <stdexcept>

namespace kestrune::testkit {

namespace {

struct Job {
    const std::function<void()>* work;
    std::exception_ptr error;
};

void* runJob(void* argument) {
    auto* job = static_cast<Job*>(argument);
    try {
        (*job->work)();
    } catch (...) {
        // An exception leaving a pthread start routine would end the program, so it is stored here
        // and rethrown after the join.
        job->error = std::current_exception();
    }
    return nullptr;
}

} // namespace

void runOnSmallStack(std::size_t stackBytes, const std::function<void()>& work) {
    Job job{&work, nullptr};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    int failed = pthread_create(&thread, &attributes, runJob, &job);
    pthread_attr_destroy(&attributes);
    if (failed)
        throw std::runtime_error("could not start a small-stack thread");
    // `job` lives in this frame and the thread writes to it, so the join has to come before
    // `job.error` is read.
    pthread_join(thread, nullptr);
    if (job.error)
        std::rethrow_exception(job.error);
}

} // namespace kestrune::testkit
