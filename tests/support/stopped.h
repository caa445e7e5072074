// In host builds the loader's endless stop throws this, so a test can see
// that the code stopped and what it had done up to then.
#pragma once

struct loader_stopped {};
