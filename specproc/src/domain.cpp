// The sequencer domain. The sequencer's components are added module by module.
namespace specproc {}
