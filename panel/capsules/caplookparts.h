// The model and the page a look capsule owns. The page draws through a pointer to the model, so the two
// go together: a new model drops the page, and the next draw makes a page over the new model.
#pragma once

#include <memory>

template <class Model, class Page> struct LookParts
{
    std::unique_ptr<Model> model;
    std::unique_ptr<Page> page;

    // Model, then page, as the looks' clean-up has them.
    void reset()
    {
        model.reset();
        page.reset();
    }
    // The page over the model, made when there is none; null without a model.
    template <class Make> Page* pageOrMake(Make make)
    {
        if (!page && model)
            page.reset(make(model.get()));
        return page.get();
    }
};
