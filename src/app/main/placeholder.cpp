// The placeholder program shipped beside tolvane: it starts and ends at once.
int main() { return 0; }
