// The plan's names in the operator's words: a step of the default kinds is
// named by its kind ("%1 loopback" -> "RS232-1 回环测试"); what the plan names
// itself (a prompt's name and text, the plan's name) is shown in Chinese when
// the plan gives it ("zh": {"name": ..., "text": ...}), else in its English.
// The English is always the plan's own, as the records keep it.
#ifndef KOVRA_FACTORY_CORE_PLAN_WORDS_H
#define KOVRA_FACTORY_CORE_PLAN_WORDS_H

#include "factory/core/plan.h"
#include "factory/core/words.h"

namespace factory {

Words planTitle(const Plan &plan);
Words stepTitle(const PlanStep &step);
// A prompt's question.
Words promptText(const PlanStep &step);

} // namespace factory

#endif
